#pragma once
// Turns the Hap frame on screen at an item time into a picture, through the
// renderer's HapFrameTexture (compressed planes to the GPU, sampled as they
// are by the blend processor that draws them). The owner (a player or a
// sampler voice) attaches output() to its item; its decoding worker fills it.
// Main thread only, with the renderer's context current. The returned texture
// is drawn through a BlendProcessor; it keeps its texels while held. Frames
// are uploaded ahead on the upload threads the renderer has when the decoder
// is made.
#include "platform/hap/HapOutput.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <memory>

namespace kestrava::lumaweave {
class HapFrameTexture;
class Texture;
} // namespace kestrava::lumaweave

class HapDecoder {
public:
    HapDecoder();
    ~HapDecoder();
    HapDecoder(const HapDecoder&) = delete;
    HapDecoder& operator=(const HapDecoder&) = delete;

    const std::shared_ptr<platform::hap::HapOutput>& output() const { return hapOutput; }
    // Empty when no frame is queued for the time or its upload failed.
    std::shared_ptr<kestrava::lumaweave::Texture> frameTexture(const platform::MediaTime& itemTime);
    // Pictures made so far, by an upload on the frame loop or ahead.
    uint64_t uploads() const;

private:
    std::shared_ptr<platform::hap::HapOutput> hapOutput;
    std::unique_ptr<kestrava::lumaweave::HapFrameTexture> pictures;
};
