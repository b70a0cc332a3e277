#pragma once
// A muted player of one item at a time, on the application clock: its item
// time runs at `rate` from the last anchor (a seek, a rate change, a new
// item), stays between 0 and the item's end (holding the last picture there),
// and its worker decodes ahead of it into the item's outputs, in rounds on
// the decoding threads all players share (WorkerPool): a player costs no
// thread of its own, and none at all until it is given work; playing, its
// round comes again once the queue has room (the play position reaches the
// second picture queued), not every few milliseconds. A worker that
// falls behind the clock skips to the play position, and the pictures it
// decodes on its way there are shown, late, each in place of the one before,
// so a decoder slower than its movie still shows pictures. Seeks are
// exact: their completion says whether the picture at the target is in the
// outputs (true) or the seek was overtaken by another seek, a new item or the
// player's end (false); every seek's completion runs exactly once, on a
// pool thread, never inside a call of the message thread.
// All calls on the message thread; none waits for I/O or decoding.
#include "platform/media/MediaTime.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/WorkerPool.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Player {
public:
    using Clock = std::function<double()>;                  // seconds
    using ErrorReport = std::function<void(const std::string&)>; // damaged frames; from the worker
    using SeekCompletion = std::function<void(bool finished)>;

    explicit Player(Clock clock, ErrorReport report = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const;

    float rate() const;
    void setRate(float rate); // a negative rate counts as 0
    // Invalid without an item.
    MediaTime currentTime() const;
    void seek(const MediaTime& time, SeekCompletion completion);
    // Decoding at the current time starts at once, whatever the rate.
    void preroll();

    // What the worker did, for benchmarks and tests; any thread.
    struct Counts {
        uint64_t decoded = 0; // pictures decoded, shown or not
        int widened = 0;      // decoders reopened with more threads after falling behind
    };
    Counts counts() const;

private:
    struct Shared;
    struct Worker;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<WorkerPool::Job> job;
};

} // namespace platform
