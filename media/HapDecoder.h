#pragma once
// Turns the Hap frame on screen at an item time into a picture: its planes go
// to the GPU as compressed textures, and one shader pass draws the first plane
// into a target of the picture size (converting scaled YCoCg for Hap Q). The
// owner (a player or a sampler voice) attaches output() to its item; its
// decoding worker fills it.
// Main thread only, with the renderer's context current. The returned texture
// belongs to the decoder's target and is redrawn by the next call.
#include "platform/hap/HapOutput.h"
#include "platform/media/MediaTime.h"

#include <memory>

namespace kestrava::lumaweave {
class Fbo;
class ShaderProcessor;
class Texture;
} // namespace kestrava::lumaweave

class HapPixelBufferTexture;

class HapDecoder {
public:
    HapDecoder();
    ~HapDecoder();
    HapDecoder(const HapDecoder&) = delete;
    HapDecoder& operator=(const HapDecoder&) = delete;

    const std::shared_ptr<hap::HapOutput>& output() const { return hapOutput; }
    // Empty when no frame is queued for the time or its upload failed.
    std::shared_ptr<kestrava::lumaweave::Texture> frameTexture(const media::MediaTime& itemTime);

private:
    std::shared_ptr<hap::HapOutput> hapOutput;
    std::unique_ptr<HapPixelBufferTexture> upload;
    std::shared_ptr<kestrava::lumaweave::ShaderProcessor> plainConverter, ycocgConverter;
    std::shared_ptr<kestrava::lumaweave::Fbo> target;
};
