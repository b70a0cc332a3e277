#pragma once
// A client of one video source node of the PipeWire graph: a stream that
// connects to the node of a given serial and receives its pictures. Each
// received picture is converted on PipeWire's thread into a LatestFrame (only
// the newest waits; BGRA rows from the top, from any of the readable formats
// of PipeWirePods.h, VideoFrameConverter.h) and the buffer goes straight back
// to PipeWire.
//
// The stream never follows its node elsewhere: when the node goes, the
// stream stays unlinked (the caller notices through the directory) rather
// than being moved to another source by the session manager.
//
// Threads: construction and destruction on the message thread lock
// PipeWire's loop briefly (rare operations). `onFrame` runs on PipeWire's
// thread after each picture and must only hand over. frames() is read on one
// reader thread (the message thread); hasFailed() anywhere.
#include "platform/frames/LatestFrame.h"
#include "platform/pipewire/PipeWireSession.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class PipeWireVideoStream {
public:
    PipeWireVideoStream(std::shared_ptr<PipeWireSession> session, const std::string& targetSerial,
                        std::function<void()> onFrame);
    ~PipeWireVideoStream();
    PipeWireVideoStream(const PipeWireVideoStream&) = delete;
    PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

    LatestFrame& frames() { return latest; }
    // The stream could not be made or PipeWire reported an error on it.
    bool hasFailed() const { return failed.load(std::memory_order_acquire); }

    static constexpr int32_t maxSide = 8192;
    struct Impl;

private:
    std::shared_ptr<PipeWireSession> session;
    LatestFrame latest;
    std::atomic<bool> failed{false};
    std::unique_ptr<Impl> impl;
};

} // namespace platform
