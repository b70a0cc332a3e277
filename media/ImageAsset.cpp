#include "media/ImageAsset.h"

#include "platform/media/WorkQueue.h"
#include "renderer/Renderer.h"

#include <epoxy/gl.h>

using kestrava::lumaweave::Renderer;

std::shared_ptr<ImageAsset> ImageAsset::create(const ContentKey& key, const std::string& searchFolder)
{
    std::shared_ptr<ImageAsset> asset(new ImageAsset(key));
    std::weak_ptr<ImageAsset> weak = asset;
    media::runOnWorker([weak, searchFolder] {
        if (auto self = weak.lock())
            self->decode(searchFolder);
    });
    return asset;
}

void ImageAsset::decode(const std::string& searchFolder)
{
    try {
        resolved = resolve(contentKey.path, searchFolder);
    } catch (const std::exception&) {
        failOpening();
        return;
    }
    juce::Image loadedImage = juce::ImageFileFormat::loadFrom(juce::File(juce::String::fromUTF8(resolved.c_str())));
    if (!loadedImage.isValid()) {
        failOpening();
        return;
    }
    image = loadedImage.convertedToFormat(juce::Image::ARGB);
    decoded.store(true, std::memory_order_release);
}

bool ImageAsset::isLoaded()
{
    if (loaded.load(std::memory_order_acquire))
        return true;
    if (!decoded.load(std::memory_order_acquire) || Renderer::get() == nullptr)
        return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (image.getWidth() > maxSize || image.getHeight() > maxSize) {
        image = {};
        decoded.store(false, std::memory_order_relaxed);
        failOpening();
        return false;
    }
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    imageTexture = Renderer::get()->CreateTextureFromImage(pixels);
    if (!imageTexture)
        return false;
    image = {};
    loaded.store(true, std::memory_order_release);
    return true;
}
