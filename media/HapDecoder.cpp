#include "media/HapDecoder.h"

#include "renderer/HapFrameConverter.h"

using namespace kestrava::lumaweave;

HapDecoder::HapDecoder()
    : hapOutput(std::make_shared<hap::HapOutput>()), converter(std::make_unique<HapFrameConverter>())
{
}

HapDecoder::~HapDecoder() = default;

std::shared_ptr<Texture> HapDecoder::frameTexture(const media::MediaTime& itemTime)
{
    return converter->convert(hapOutput->copyFrameClosestTo(itemTime));
}
