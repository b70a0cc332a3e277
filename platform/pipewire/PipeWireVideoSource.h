#pragma once
// One published picture stream: a PipeWire video source node (media class
// "Video/Source", media role "Camera", BGRA, the size of the picture) that
// carries its server's description in its properties, so other programs find
// it in the registry or through the camera portal and connect to it
// (GStreamer's pipewiresrc, OBS, our own inputs). Its node name is the one
// asked for, suffixed "-2", "-3"... only while another node (another running
// instance) holds it, so scripts can name it from launch to launch.
//
// The node drives its own graph cycle: each submitted (or repeated) picture
// triggers one cycle on PipeWire's thread, where it is copied into the
// consumer's shared-memory buffer. When every buffer is still held by a slow
// consumer, that picture is dropped there: nothing waits.
//
// Threads: everything is called on the message thread. Construction and
// destruction lock PipeWire's loop briefly (rare operations); setSize,
// frameToFill, submit and repeat never do (atomics, a signalled event and
// LatestFrame's buffer exchange).
#include "platform/frames/LatestFrame.h"
#include "platform/pipewire/PipeWireSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class PipeWireDirectory;

class PipeWireVideoSource {
public:
    struct Description {
        std::string nodeName;   // stable, safe as a PipeWire node name
        std::string serverName; // node.description
        std::string appName;    // application.name
        std::string serverId;   // our own property, see PipeWireDirectory::serverIdKey
    };

    // The node appears once a size is set.
    PipeWireVideoSource(std::shared_ptr<PipeWireSession> session, Description description);
    ~PipeWireVideoSource();
    PipeWireVideoSource(const PipeWireVideoSource&) = delete;
    PipeWireVideoSource& operator=(const PipeWireVideoSource&) = delete;

    // The size of the pictures to come; a change renegotiates with consumers.
    // Sizes beyond maxSide in either direction are refused (false).
    bool setSize(int32_t width, int32_t height);
    // Some consumer is connected and streaming: pictures are worth reading
    // back only then.
    bool hasConsumer() const { return streaming.load(std::memory_order_acquire); }
    // False once PipeWire went away: the node is gone for good.
    bool isConnected() const { return session->isConnected(); }

    // The buffer for the next picture (BGRA, rows from the top), then submit().
    FrameBuffer& frameToFill() { return frames.writeBuffer(); }
    void submit();
    // The last submitted picture once more.
    void repeat();

    const Description& getDescription() const { return description; }
    // The node's name once the node is made (the first setSize after the
    // graph was seen); empty before.
    std::string nodeName() const;

    static constexpr int32_t maxSide = 8192;
    struct Impl;

private:
    std::shared_ptr<PipeWireSession> session;
    Description description;
    std::shared_ptr<PipeWireDirectory> directory;
    mutable std::mutex nameMutex;
    std::string chosenName; // guarded by nameMutex
    LatestFrame frames;
    std::atomic<bool> streaming{false};
    std::atomic<uint64_t> wantedSize{0}; // width << 32 | height
    std::unique_ptr<Impl> impl;
};

} // namespace platform
