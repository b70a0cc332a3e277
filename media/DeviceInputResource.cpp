/*
 * Passes camera pictures from the capture callback to a texture. The callback copies each picture
 * into a buffer, publishes it and triggers an update; handleAsyncUpdate then uploads what it
 * takes.
 */
#include "media/DeviceInputResource.h"

#include <cstring>

DeviceInputResource::DeviceInputResource(const std::string& name)
{
    device = platform::CaptureBackend::current()->open(
        name, [this](const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
            auto& out = frames.writeBuffer();
            out.resize(width, height);
            // Copied row by row because the source stride may exceed the 4 bytes per pixel that a
            // row uses.
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(out.row(y), pixels + size_t(stride) * size_t(y), size_t(width) * 4);
            frames.publish();
            triggerAsyncUpdate();
        });
}

DeviceInputResource::~DeviceInputResource()
{
    device.reset(); // joins the capture thread: no trigger after this
    cancelPendingUpdate();
}

void DeviceInputResource::handleAsyncUpdate()
{
    // Without a newly published picture the texture keeps its content.
    if (!frames.take())
        return;
    const auto& frame = frames.readBuffer();
    texture.upload({frame.pixels.data(), frame.width, frame.height, frame.stride});
}

std::shared_ptr<kestrava::lumaweave::Texture> DeviceInputResource::getTexture()
{
    // Holding the texture in a member keeps it alive after the caller drops its own reference.
    lastTexture = texture.current();
    return lastTexture;
}

bool DeviceInputResource::hasEnded() const { return device->hasEnded(); }

std::vector<std::string> DeviceInputResource::availableDevices()
{
    return platform::CaptureBackend::current()->deviceNames();
}
