#pragma once
// Another program's video stream as a live input, chosen by application name
// and server name: a PipeWire stream connected to the matching video source
// node (platform/pipewire). "-" or an empty name matches any; of several
// matches the one the directory lists last is taken. Frames are copied on
// PipeWire's thread (newest only) and an async update refills the input's one
// rectangle texture on the main thread.
//
// availableServers() lists the video sources present as (application, server)
// pairs in directory order, an empty name given as "-". Our own outputs are
// among them.
//
// Made by InputResourceManager; construction throws std::invalid_argument
// "Server does not exist" when nothing matches (or frame sharing is off).
// Main thread, with the renderer's context current while frames are
// delivered and when it is destroyed.
#include "media/InputResource.h"
#include "platform/pipewire/PipeWireDirectory.h"
#include "platform/pipewire/PipeWireVideoStream.h"
#include "renderer/PixelTransfer.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class SyphonInputResourceImpl : private juce::AsyncUpdater {
public:
    SyphonInputResourceImpl(const std::string& appName, const std::string& serverName);
    ~SyphonInputResourceImpl() override;

    std::shared_ptr<kestrava::lumaweave::Texture> getTexture() const { return texture.current(); }
    bool hasEnded() const;

private:
    void handleAsyncUpdate() override;

    std::shared_ptr<platform::PipeWireDirectory> directory;
    std::string serial;
    kestrava::lumaweave::FrameTexture texture;
    // Last: it stops delivering before the rest goes.
    std::unique_ptr<platform::PipeWireVideoStream> stream;
};

class SyphonInputResource : public InputResource {
public:
    SyphonInputResource(const std::string& appName, const std::string& serverName);

    std::shared_ptr<kestrava::lumaweave::Texture> getTexture() override;
    bool hasEnded() const override { return impl->hasEnded(); }

    static std::vector<std::pair<std::string, std::string>> availableServers();

private:
    std::shared_ptr<SyphonInputResourceImpl> impl;
};
