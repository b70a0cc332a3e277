#pragma once
// A still-image clip's asset: the file found and decoded on a worker, turned
// into a texture on the message thread by the first isLoaded() after that
// (which needs the GL context current). Duration 0; every time is in range.
// A file that cannot be decoded, or whose picture is larger than the GPU's
// largest texture, is reported as "Failed to load movie: " with the clip's
// path, and the asset never loads.
#include "media/MovieAsset.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>

namespace kestrava::lumaweave {
class Texture;
}

class ImageAsset : public MovieAsset {
public:
    static std::shared_ptr<ImageAsset> create(const ContentKey& key, const std::string& searchFolder);

    float duration() const override { return 0.0f; }
    bool isInRange(float) const override { return true; }
    bool isLoaded() override;

    const std::shared_ptr<kestrava::lumaweave::Texture>& texture() const { return imageTexture; }

private:
    explicit ImageAsset(const ContentKey& key) : MovieAsset(key) {}
    void decode(const std::string& searchFolder);

    std::atomic<bool> decoded{false};
    juce::Image image; // written by the worker before `decoded`, then read on the message thread
    std::shared_ptr<kestrava::lumaweave::Texture> imageTexture;
};
