#pragma once
// A camera chosen by its card name, capturing 1280 x 720 BGRA frames on the
// capture back-end's thread (platform/camera). Only the newest frame waits; an
// async update moves it to the main thread, where it refills the input's
// texture. At most one upload per camera per main-thread delivery, whatever the
// capture rate.
//
// Made by InputResourceManager; construction throws std::runtime_error when no
// device has the name or it cannot capture. Main thread, with the renderer's
// context current while frames are delivered and when it is destroyed.
#include "media/InputResource.h"
#include "platform/camera/CaptureBackend.h"
#include "platform/frames/LatestFrame.h"
#include "renderer/PixelTransfer.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

class DeviceInputResource : public InputResource, private juce::AsyncUpdater {
public:
    explicit DeviceInputResource(const std::string& name);
    ~DeviceInputResource() override;

    std::shared_ptr<kestrava::lumaweave::Texture> getTexture() override;
    bool hasEnded() const override;

    // The card names of the cameras present, in the platform's order.
    static std::vector<std::string> availableDevices();

private:
    void handleAsyncUpdate() override;

    platform::LatestFrame frames;
    kestrava::lumaweave::FrameTexture texture;
    // Last: it stops its capture thread before the rest goes.
    std::unique_ptr<platform::CaptureDevice> device;
};
