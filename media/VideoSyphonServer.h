#pragma once
// The program's published pictures. A VideoSyphonServer is one named output
// ("Master", "Return A", ..., "Layer 5") that adds up the layers given to it
// during a frame in a target of its own and publishes once per frame as a
// PipeWire video source (platform/pipewire): node.description is the name,
// application.name "Lumaweave", node.name "lumaweave." and the name in lower
// case with dashes for spaces ("lumaweave.master", "lumaweave.return-a"),
// the same at every launch, and the node carries a generated server id.
//
// Publishing reads the target back only while some consumer is connected;
// otherwise it costs nothing beyond the layers' draws. A frame without new
// layers publishes the previous picture again. Without PipeWire a server
// draws and publishes nothing (one console warning for the process).
//
// SyphonOutputRegistry holds the servers by name for the whole process: made
// on first use by the add operations, destroyed by clear() (the core's
// destruction). Main thread only, with the renderer's context current.
#include "media/FrameSharingSession.h"
#include "platform/pipewire/PipeWireVideoSource.h"
#include "renderer/PixelTransfer.h"
#include "renderer/Processors.h"

#include <chrono>
#include <memory>
#include <string>

class VideoSyphonServer {
public:
    explicit VideoSyphonServer(const std::string& name);
    ~VideoSyphonServer();
    VideoSyphonServer(const VideoSyphonServer&) = delete;
    VideoSyphonServer& operator=(const VideoSyphonServer&) = delete;

    // The first layer of a frame replaces the picture; later ones are added,
    // each scaled by `amount`.
    void addLayer(const std::shared_ptr<kestrava::lumaweave::Fbo>& picture, float amount);
    void publish();

    const std::string& getName() const { return name; }
    // The PipeWire node's name (for pipewiresrc target-object=); empty while
    // frame sharing is off and until the node is made.
    std::string getNodeName() const;
    // The accumulated picture; empty before the first layer.
    std::shared_ptr<kestrava::lumaweave::Fbo> getTarget() const { return target; }

    // A node name PipeWire and its tools take as is: lower-case letters,
    // digits, '.', '-' and '_'; spaces as '-', other bytes as '_'.
    static std::string sanitisedNodeName(const std::string& name);

private:
    void connect();
    void handOver(const uint8_t* rows, const ivec2& size, int32_t stride);

    std::string name;
    std::string serverId;
    std::shared_ptr<kestrava::lumaweave::Fbo> target;
    kestrava::lumaweave::BlendProcessor blender;
    bool hasLayer = false;
    // The target changed since it was last read for the connected consumers.
    bool unread = true;
    std::unique_ptr<kestrava::lumaweave::PixelReadback> readback;
    std::unique_ptr<platform::PipeWireVideoSource> source;
    std::chrono::steady_clock::time_point lastAttempt;
};

namespace SyphonOutputRegistry {
// The server of that name, made when absent.
std::shared_ptr<VideoSyphonServer> getServer(const std::string& name);
void addToMaster(const std::shared_ptr<kestrava::lumaweave::Fbo>& picture, float amount);
void addToServer(const std::string& name, const std::shared_ptr<kestrava::lumaweave::Fbo>& picture, float amount);
// To "Layer " followed by layerIndex + 1.
void addToLayer(int layerIndex, const std::shared_ptr<kestrava::lumaweave::Fbo>& picture, float amount);
// Every server once, in name order.
void publishAll();
// Destroys every server; with the context current.
void clear();
// The server of that name, or empty; makes nothing.
std::shared_ptr<VideoSyphonServer> findServer(const std::string& name);
} // namespace SyphonOutputRegistry
