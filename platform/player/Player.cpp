// Sections: the worker's bounds (how far ahead, how many queued, when to seek
// rather than decode through); Shared, the clock and seek state the message
// thread and the worker both touch; Worker, the rounds on the decoding pool
// that open sources (SourceDecoder), produce frames in composition order and
// report damaged ones; then Player's own calls, all on the message thread.
#include "platform/player/Player.h"

#include "platform/player/SourceDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// How far the worker decodes ahead of the play position, and how many
// pictures it keeps queued at most: the one on screen (which the output lets
// go of once taken for upload) and two ahead, so that the next picture is
// ready one picture early and a slow decode of the one after (a key frame, a
// busy machine) still has a picture's time to finish. They are kept as
// decoded, 3.1 MB each at 1080p 4:2:0 (0.38 of a BGRA picture), and while the
// decoder still refers to one it costs nothing more.
constexpr double kAheadSeconds = 0.25;
constexpr size_t kMaxQueued = 3;
// How far the worker may lag behind the play position before it skips ahead.
constexpr double kBehindSeconds = 0.1;
// A jump forward shorter than this is decoded through instead of sought;
// a longer one too where the seek would land before the decoder's position.
constexpr double kDecodeThroughSeconds = 1.0;
// Source files kept open per item: an arrangement may cut between hundreds,
// and each open decoder holds its own threads.
constexpr size_t kMaxOpenSources = 3;
// How soon a playing worker looks at its outputs again, and a paused one.
constexpr auto kBusyLook = std::chrono::milliseconds(5);
constexpr auto kPausedLook = std::chrono::milliseconds(100);
// Hap frames a source keeps for reuse: enough for the queue, the held frame
// and the pictures on screen.
constexpr size_t kRecycledHapFrames = kMaxQueued + 4;

MediaTime clampTime(const MediaTime& t, const MediaTime& end)
{
    if (t < MediaTime::zero())
        return MediaTime::zero();
    return t > end ? end : t;
}

// Composition time of source time `p` within segment `s`.
MediaTime toTarget(const Composition::Segment& s, const MediaTime& p)
{
    const MediaTime offset = p - s.sourceRange.start;
    if (s.sourceRange.duration == s.target.duration)
        return s.target.start + offset;
    const double ratio = s.target.duration.seconds() / s.sourceRange.duration.seconds();
    return s.target.start + MediaTime::fromSeconds(offset.seconds() * ratio, 1000000);
}

} // namespace

struct Player::Shared {
    Clock clock; // called with `mutex` held, never after `stopping`
    ErrorReport report;
    std::mutex reportMutex; // held while `report` runs; the player's end clears it
    mutable std::mutex mutex;
    bool stopping = false;

    std::shared_ptr<PlayerItem> item;
    uint64_t itemGeneration = 0;
    MediaTime anchorTime = MediaTime::zero();
    double anchorClock = 0.0;
    float rate = 0.0f;

    struct Seek {
        MediaTime target;
        SeekCompletion completion;
    };
    std::optional<Seek> seek;
    uint64_t seekSerial = 0;
    std::vector<SeekCompletion> overtaken;

    std::atomic<uint64_t> decoded{0};
    std::atomic<int> widened{0};

    MediaTime timeLocked(double now) const
    {
        if (!item)
            return MediaTime::invalid();
        const MediaTime moved = anchorTime + MediaTime::fromSeconds((now - anchorClock) * double(rate), 1000000);
        return clampTime(moved, item->duration());
    }
    void reanchorLocked()
    {
        const double now = clock();
        anchorTime = item ? timeLocked(now) : MediaTime::zero();
        anchorClock = now;
    }
    void overtakeSeekLocked()
    {
        if (seek) {
            overtaken.push_back(std::move(seek->completion));
            seek.reset();
        }
    }
};

// The worker's own state: touched by the round running on the pool only.
struct Player::Worker {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<PlayerItem> item;
    uint64_t generation = ~uint64_t(0);
    MediaTime cursor = MediaTime::zero(); // next composition time to fill
    bool ended = false;
    struct OpenSource {
        std::unique_ptr<SourceDecoder> decoder;
        uint64_t lastUse = 0;
    };
    std::map<std::string, OpenSource> decoders;
    uint64_t uses = 0;

    // One round: takes what the message thread changed, then fills ahead of
    // the play position; says when it wants the next round.
    WorkerPool::Next round()
    {
        std::vector<SeekCompletion> cancelled;
        std::optional<Shared::Seek> seek;
        uint64_t seekSerial = 0;
        MediaTime playhead;
        bool newItem = false;
        bool paused = false;
        float rate = 0.0f;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            cancelled.swap(shared->overtaken);
            if (shared->stopping || WorkerPool::isStopping()) {
                shared->overtakeSeekLocked();
                cancelled.insert(cancelled.end(), std::make_move_iterator(shared->overtaken.begin()),
                                 std::make_move_iterator(shared->overtaken.end()));
                shared->overtaken.clear();
                lock.unlock();
                for (auto& c : cancelled)
                    if (c)
                        c(false);
                // The sources close here, on the pool, not on the message thread.
                decoders.clear();
                item.reset();
                return WorkerPool::Next::done();
            }
            if (generation != shared->itemGeneration) {
                generation = shared->itemGeneration;
                item = shared->item;
                newItem = true;
            }
            if (shared->seek) {
                seek = std::move(shared->seek);
                shared->seek.reset();
                seekSerial = shared->seekSerial;
            }
            playhead = shared->timeLocked(shared->clock());
            rate = shared->rate;
            paused = rate == 0.0f;
        }
        for (auto& c : cancelled)
            if (c)
                c(false);
        if (newItem) {
            decoders.clear();
            cursor = MediaTime::zero();
            ended = false;
            if (item) {
                flushOutputs(); // they may hold pictures of an item played before
                openFirstSource();
            }
        }
        if (!item)
            return WorkerPool::Next::whenWoken();
        if (seek) {
            flushOutputs();
            cursor = clampTime(seek->target, item->duration());
            // At the very end, the last picture.
            if (cursor == item->duration() && cursor > MediaTime::zero())
                cursor = cursor - MediaTime::make(1, 1000000);
            ended = false;
            produceNext();
            bool current;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                current = shared->seekSerial == seekSerial && shared->itemGeneration == generation;
            }
            if (seek->completion)
                seek->completion(current);
            return WorkerPool::Next::after(kBusyLook);
        }
        // Fill ahead of the play position; pictures it has passed go.
        trimOutputs(playhead);
        // Fallen behind (a slow source, a busy machine): pictures already
        // due are skipped rather than decoded late.
        bool catchingUp = false;
        if (playhead.valid && cursor < playhead - MediaTime::fromSeconds(kBehindSeconds, 1000000)) {
            if (SourceDecoder* d = openDecoderAt(cursor))
                d->fellBehind();
            cursor = playhead;
            catchingUp = true;
        }
        const MediaTime horizon = playhead + MediaTime::fromSeconds(kAheadSeconds, 1000000);
        while (!ended && cursor <= horizon && queued() < kMaxQueued && !interrupted()) {
            produceNext(catchingUp);
            catchingUp = false;
        }
        // With nothing left to do the job sleeps until told of a change;
        // paused, it still looks now and then: outputs may have taken pictures.
        if (ended)
            return WorkerPool::Next::whenWoken();
        if (paused && (cursor > horizon || queued() >= kMaxQueued))
            return WorkerPool::Next::after(kPausedLook);
        return WorkerPool::Next::after(untilRoom(playhead, horizon, rate));
    }

    // How long what is queued lasts: until the play position reaches the
    // second queued picture (a take or trim then makes room) and brings the
    // horizon to the cursor. Looking sooner finds nothing to do: at 60 fps
    // that was most of the pool's wake-ups, and on a busy machine each took
    // a core from the frame loop or the GL driver's threads mid-frame.
    std::chrono::milliseconds untilRoom(const MediaTime& playhead, const MediaTime& horizon, float rate) const
    {
        if (!playhead.valid || rate <= 0.0f)
            return kBusyLook;
        double itemSeconds = 0;
        if (queued() >= kMaxQueued) {
            MediaTime soonest;
            const auto consider = [&soonest](const auto& outputs) {
                for (const auto& o : outputs)
                    if (const MediaTime t = o->firstReplacedAt(); t.valid && (!soonest.valid || t < soonest))
                        soonest = t;
            };
            consider(item->videoOutputs());
            consider(item->hapOutputs());
            if (soonest.valid)
                itemSeconds = (soonest - playhead).seconds();
        }
        if (cursor > horizon)
            itemSeconds = std::max(itemSeconds, (cursor - horizon).seconds());
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(itemSeconds / rate));
        return std::clamp(wait, kBusyLook, kPausedLook);
    }

    bool interrupted()
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->stopping || shared->seek || shared->itemGeneration != generation || WorkerPool::isStopping();
    }

    size_t queued() const
    {
        size_t most = 0;
        for (const auto& o : item->videoOutputs())
            most = std::max(most, o->queued());
        for (const auto& o : item->hapOutputs())
            most = std::max(most, o->queued());
        return most;
    }

    void trimOutputs(const MediaTime& t)
    {
        for (const auto& o : item->videoOutputs())
            o->trim(t);
        for (const auto& o : item->hapOutputs())
            o->trim(t);
    }

    void flushOutputs()
    {
        for (const auto& o : item->videoOutputs())
            o->flush();
        for (const auto& o : item->hapOutputs())
            o->flush();
    }

    void openFirstSource()
    {
        for (const auto& s : item->composition().segments()) {
            if (!s.source)
                continue;
            std::string error;
            if (!decoderFor(*s.source, error)) {
                item->setStatus(PlayerItem::Status::Failed, error);
                return;
            }
            break;
        }
        item->setStatus(PlayerItem::Status::ReadyToPlay);
    }

    // The decoder already open for the composition time `t`, if any.
    SourceDecoder* openDecoderAt(const MediaTime& t)
    {
        const Composition::Segment* part = item->composition().partAt(t);
        if (!part || !part->source)
            return nullptr;
        auto found = decoders.find(part->source->path);
        return found == decoders.end() ? nullptr : found->second.decoder.get();
    }

    SourceDecoder* decoderFor(const SourceTrack& track, std::string& error)
    {
        auto found = decoders.find(track.path);
        if (found == decoders.end()) {
            if (decoders.size() >= kMaxOpenSources) {
                auto oldest = std::min_element(decoders.begin(), decoders.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                });
                decoders.erase(oldest);
            }
            found = decoders.emplace(track.path, OpenSource{std::make_unique<SourceDecoder>(track, kRecycledHapFrames), 0}).first;
        }
        found->second.lastUse = ++uses;
        SourceDecoder* d = found->second.decoder.get();
        if (!d->usable)
            error = d->failure.empty() ? "unknown error" : d->failure;
        return d->usable ? d : nullptr;
    }

    // Fills the composition time at `cursor` and moves the cursor past it.
    // `catchingUp`: the cursor was moved up to the play position, which the
    // decoder may take long to reach (see frameCovering).
    void produceNext(bool catchingUp = false)
    {
        const Composition& c = item->composition();
        const Composition::Segment* part = c.partAt(cursor);
        if (!part) {
            ended = true;
            return;
        }
        if (!part->source) {
            cursor = part->target.end();
            return;
        }
        std::string error;
        SourceDecoder* d = decoderFor(*part->source, error);
        if (!d) {
            report("Cannot decode " + part->source->path + ": " + error);
            cursor = part->target.end();
            return;
        }
        MediaTime wanted;
        c.segmentAt(cursor, &wanted);
        DecodedFrame frame;
        if (!frameCovering(*d, wanted, frame, catchingUp ? &cursor : nullptr)) {
            cursor = part->target.end();
            return;
        }
        d->pictureGiven();
        const MediaTime frameEnd = frame.pts + (frame.duration.valid ? frame.duration : MediaTime::make(1, 1000));
        const MediaTime showAt = std::max(cursor, toTarget(*part, std::max(frame.pts, part->sourceRange.start)));
        const MediaTime next = frameEnd >= part->sourceRange.end() ? part->target.end() : toTarget(*part, frameEnd);
        deliver(showAt, frame);
        cursor = next > cursor ? next : part->target.end();
    }

    void deliver(const MediaTime& at, const DecodedFrame& frame)
    {
        if (frame.pixels) {
            for (const auto& o : item->videoOutputs())
                o->push(at, frame.pixels);
        } else if (frame.hap) {
            for (const auto& o : item->hapOutputs())
                o->enqueue(at, frame.hap);
        }
    }

    // The frame of `d` that shows at source time `t`, sought or decoded to.
    // With `showLate` set, each frame decoded on the way is shown from then
    // on, in place of the one before: a decoder slower than the clock (a
    // large movie on a starved machine) may take seconds to reach `t`, by
    // which time the play position has moved on again, and would otherwise
    // show nothing new for all that time.
    bool frameCovering(SourceDecoder& d, const MediaTime& t, DecodedFrame& frame, const MediaTime* showLate = nullptr)
    {
        auto covers = [&](const DecodedFrame& f) {
            const MediaTime end = f.pts + (f.duration.valid ? f.duration : MediaTime::make(1, 1000));
            return f.pts <= t && t < end;
        };
        if (d.held && covers(*d.held)) {
            frame = *d.held;
            return true;
        }
        const bool ahead = d.position.valid && d.position <= t &&
                           ((t - d.position).seconds() < kDecodeThroughSeconds || !d.seekSkipsAhead(t)) &&
                           !d.widensAt(t);
        if (!ahead) {
            bool widened = false;
            if (!d.seek(t, widened))
                return false;
            if (widened)
                shared->widened.fetch_add(1, std::memory_order_relaxed);
        }
        std::string error;
        for (;;) {
            DecodedFrame f;
            if (!d.next(f, error))
                return false;
            shared->decoded.fetch_add(1, std::memory_order_relaxed);
            d.position = f.pts + (f.duration.valid ? f.duration : MediaTime::make(1, 1000));
            d.held = f;
            if (!error.empty())
                report("Damaged Hap frame in " + d.path + ": " + error);
            if (covers(f) || f.pts > t) {
                frame = f;
                return true;
            }
            if (showLate) {
                deliver(*showLate, f);
                trimOutputs(*showLate);
            }
        }
    }

    void report(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(shared->reportMutex);
        if (shared->report)
            shared->report(text);
    }
};

Player::Player(Clock clock, ErrorReport report) : shared(std::make_shared<Shared>())
{
    shared->clock = clock ? std::move(clock) : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    shared->report = std::move(report);
    shared->anchorClock = shared->clock();
    auto worker = std::make_shared<Worker>();
    worker->shared = shared;
    job = WorkerPool::shared().add([worker] { return worker->round(); });
}

Player::~Player()
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stopping = true;
    }
    {
        std::lock_guard<std::mutex> lock(shared->reportMutex);
        shared->report = nullptr;
    }
    // The worker may be opening or decoding a file: its last round cancels
    // what is pending and closes the sources on the pool, with the state it
    // shares, instead of the message thread waiting for it.
    job->wake();
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->overtakeSeekLocked();
        ++shared->seekSerial;
        shared->item = std::move(item);
        ++shared->itemGeneration;
        shared->anchorTime = MediaTime::zero();
        shared->anchorClock = shared->clock();
    }
    job->wake();
}

std::shared_ptr<PlayerItem> Player::currentItem() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->item;
}

float Player::rate() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->rate;
}

void Player::setRate(float rate)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->reanchorLocked();
        shared->rate = rate > 0.0f ? rate : 0.0f;
    }
    job->wake();
}

Player::Counts Player::counts() const
{
    return {shared->decoded.load(std::memory_order_relaxed), shared->widened.load(std::memory_order_relaxed)};
}

MediaTime Player::currentTime() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->timeLocked(shared->clock());
}

void Player::seek(const MediaTime& time, SeekCompletion completion)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->overtakeSeekLocked();
        ++shared->seekSerial;
        if (!shared->item || !time.valid) {
            shared->overtaken.push_back(std::move(completion));
        } else {
            shared->anchorTime = clampTime(time, shared->item->duration());
            shared->anchorClock = shared->clock();
            shared->seek = Shared::Seek{time, std::move(completion)};
        }
    }
    job->wake();
}

void Player::preroll() { job->wake(); }

} // namespace platform
