#include "media/HapDecoder.h"

#include "renderer/HapFrameConverter.h"

using namespace kestrava::lumaweave;

HapDecoder::HapDecoder()
    : hapOutput(std::make_shared<platform::hap::HapOutput>()), converter(std::make_unique<HapFrameConverter>())
{
}

HapDecoder::~HapDecoder() = default;

std::shared_ptr<Texture> HapDecoder::frameTexture(const platform::MediaTime& itemTime)
{
    return converter->convert(hapOutput->copyFrameClosestTo(itemTime));
}
