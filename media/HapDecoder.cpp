#include "media/HapDecoder.h"

#include "renderer/HapFrameTexture.h"

using namespace kestrava::lumaweave;

HapDecoder::HapDecoder()
    : hapOutput(std::make_shared<platform::hap::HapOutput>()), pictures(std::make_unique<HapFrameTexture>())
{
}

HapDecoder::~HapDecoder() = default;

std::shared_ptr<Texture> HapDecoder::frameTexture(const platform::MediaTime& itemTime)
{
    return pictures->picture(hapOutput->copyFrameClosestTo(itemTime));
}

uint64_t HapDecoder::uploads() const { return pictures->uploads(); }
