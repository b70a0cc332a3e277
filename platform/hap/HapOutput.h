#pragma once
// Where a player's decoding worker leaves the Hap frames it has read ahead,
// and where the Hap decoder takes the one to show: the frame at or before a
// given item time. Frames before the one taken are dropped. Frames are shared
// and never changed once queued.
// enqueue and flush: any thread (the decoding worker, the player on seeks);
// copyFrameClosestTo: the message thread. Never blocks on I/O.
#include "platform/hap/HapFrame.h"
#include "platform/media/MediaTime.h"

#include <deque>
#include <memory>
#include <mutex>

namespace platform::hap {

class HapOutput {
public:
    void enqueue(const platform::MediaTime& time, std::shared_ptr<const Frame> frame);
    void flush();
    // Drops the frames that the one due at `time` has replaced.
    void trim(const platform::MediaTime& time);
    // The last frame at or before `time`, else the first queued one; empty
    // when nothing is queued. The frame stays queued until a later one is taken.
    std::shared_ptr<const Frame> copyFrameClosestTo(const platform::MediaTime& time);
    size_t queued() const;

private:
    mutable std::mutex mutex;
    std::deque<std::pair<platform::MediaTime, std::shared_ptr<const Frame>>> frames; // by time
};

} // namespace platform::hap
