#pragma once
// Where a player's decoding worker leaves the Hap frames it has read ahead,
// and where the Hap decoder takes the one to show: the frame at or before a
// given item time. Frames before the one taken are dropped. Frames are shared
// and never changed once queued.
// With a `Prepare` set, the one frame the next take will take (AskPace, as
// for other pictures) is handed to it ahead of its time, and what it returns
// travels with the frame to its take; one overtaken lets go of it.
// enqueue and flush: any thread (the decoding worker, the player on seeks);
// the takes and setPrepare: the message thread. Never blocks on I/O.
#include "platform/hap/HapFrame.h"
#include "platform/media/AskPace.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::hap {

class HapOutput {
public:
    // It must not block, and is called with the output's lock held.
    using Prepare = std::function<std::shared_ptr<void>(const std::shared_ptr<const Frame>&)>;
    struct Taken {
        std::shared_ptr<const Frame> frame;
        std::shared_ptr<void> prepared; // empty when nothing was prepared, or taken before
    };
    // Empty: nothing is prepared from now on, and what was is let go of here.
    void setPrepare(Prepare prepare);

    void enqueue(const platform::MediaTime& time, std::shared_ptr<const Frame> frame);
    void flush();
    // Drops the frames that the one due at `time` has replaced.
    void trim(const platform::MediaTime& time);
    // The last frame at or before `time`, else the first queued one; empty
    // when nothing is queued. The frame stays queued until a later one is
    // taken. Asked once per drawn frame: the times asked give the pace.
    Taken takeFrameClosestTo(const platform::MediaTime& time);
    std::shared_ptr<const Frame> copyFrameClosestTo(const platform::MediaTime& time)
    {
        return takeFrameClosestTo(time).frame;
    }
    size_t queued() const;
    // As VideoOutput::firstReplacedAt: the time from which the second queued
    // frame shows. Invalid with fewer.
    platform::MediaTime firstReplacedAt() const;

private:
    struct Entry {
        uint64_t serial;
        platform::MediaTime time;
        std::shared_ptr<const Frame> frame;
        std::shared_ptr<void> prepared;
    };
    void prepareNext();

    mutable std::mutex mutex;
    std::deque<Entry> frames; // by time
    uint64_t nextSerial = 1, lastTaken = 0;
    Prepare prepare;
    AskPace pace;
};

} // namespace platform::hap
