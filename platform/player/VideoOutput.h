#pragma once
// The pictures of a player item, decoded ahead by the player's worker and kept
// as decoded (NativePicture: 4:2:0 H.264 takes 1.5 bytes a pixel, BGRA 4),
// converted only on their way into a texture:
// the message thread asks whether a new picture is due at an item time and
// takes it. Hap items leave nothing here (their frames go to a HapOutput).
// push/flush: the player's worker; the rest: the message thread. Never waits
// for decoding. With a `Prepare` set, one picture is handed to it ahead of its
// time (its upload starts then), and what it returns travels with it: the one
// that will be taken next, that is the newest due when the message thread next
// asks, one asking interval on, handed over at the ask just before that one
// (nothing once asked while that interval is
// not known, after a start or a seek); the picture after the last taken
// while none is due by then. Pictures are decoded ahead, but only one is prepared, and
// only while the decoder is ahead (a later picture is queued and none is due
// untaken) and the pace of the asks is steady enough that the next ask takes
// it however the pace wanders: one overtaken before it is taken lets go of
// its preparation (an upload not yet started is dropped), so that at any load
// at most about one picture is prepared per picture taken; while the decoder
// is behind or the pace wanders by more than a picture's time, the taker
// uploads what it takes. A picture is never written again while anyone holds
// it, and goes back to the decoder's pool once nobody does: let go of it once
// it is uploaded, or the decoder allocates new ones.
#include "platform/media/AskPace.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoDecoder.h"
#include "platform/player/Recycler.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// A picture converted to BGRA (a frame reader's, for a cache of textures).
struct PixelBuffer {
    MediaTime time; // presentation time in its source file
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t, CountedAllocator<uint8_t, held::Holder::ReaderPictures>> pixels; // BGRA, top row first

    // Rows for a picture of `width` x `height`, `stride` bytes apart; the
    // storage is kept when it has the room.
    uint8_t* rowsFor(int width, int height, int& stride);
};

// BGRA pictures of a frame reader, reused once let go of.
using PixelBuffers = Recycler<PixelBuffer>;

class VideoOutput {
public:
    VideoOutput() = default;
    ~VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    using Prepare = std::function<std::shared_ptr<void>(const std::shared_ptr<const NativePicture>&)>;
    struct Taken {
        std::shared_ptr<const NativePicture> buffer;
        std::shared_ptr<void> prepared; // empty when nothing was prepared
    };
    // It must not block, and is called with the output's lock held. Set
    // before pictures are queued.
    void setPrepare(Prepare prepare);

    // True when the picture due at `time` is not the one last taken. Asked
    // once per drawn frame: the times asked give the interval at which the
    // next picture to prepare is chosen.
    bool hasNewPixelBufferForItemTime(const MediaTime& time);
    // The picture due at `time` (the last one starting at or before it);
    // empty when none is. Earlier pictures are dropped.
    std::shared_ptr<const NativePicture> copyPixelBufferForItemTime(const MediaTime& time);
    // The same, with what was prepared for the picture. With a Prepare set,
    // the output lets go of a picture it hands out: it is handed out once.
    Taken takeForItemTime(const MediaTime& time);

    // `time`: the item time from which the picture shows.
    void push(const MediaTime& time, std::shared_ptr<const NativePicture> buffer);
    void flush();
    // Drops the pictures that the one due at `time` has replaced.
    void trim(const MediaTime& time);
    size_t queued() const;
    // The item time from which the second queued picture shows: until then
    // neither a take nor trim lets go of a queued one. Invalid with fewer.
    MediaTime firstReplacedAt() const;

private:
    struct Entry {
        uint64_t serial;
        MediaTime time;
        std::shared_ptr<const NativePicture> buffer;
        std::shared_ptr<void> prepared;
    };
    const Entry* dueAt(const MediaTime& time) const;
    void prepareNext();
    // After each change of `buffers`: what it holds, in held::QueuedPictures.
    void recount();

    mutable std::mutex mutex;
    std::deque<Entry> buffers; // by time
    uint64_t nextSerial = 1, lastTaken = 0;
    Prepare prepare;
    AskPace pace;
    held::Tally counted;   // what recount last found
};

} // namespace platform
