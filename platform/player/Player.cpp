#include "platform/player/Player.h"

#include "platform/hap/HapFrame.h"
#include "platform/hap/HapFrameReader.h"
#include "platform/media/SampleReader.h"
#include "platform/media/VideoDecoder.h"

#include <algorithm>
#include <atomic>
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
// Pictures up to this size start on one decoding thread, larger ones on two:
// a frame thread more holds a picture in flight and its own reference tables
// (about 10 MB at 1080p). One thread decodes 1080p at 1.5 to 4 times 30 fps,
// depending on the movie and the machine: not enough for 60 fps, or beside
// other busy programs, whose threads share the cores with each of ours. So a
// decoder that falls behind again before it has given kSteadySeconds of
// pictures in time reopens once with twice the threads, at its next key frame
// or seek, where nothing decoded is lost. A machine that stalls now and then
// gives seconds of pictures between; a decoder too slow for its movie a few.
constexpr int kOneThreadPixels = 1920 * 1088;
constexpr double kSteadySeconds = 1.0;

struct DecodedFrame {
    MediaTime pts, duration;
    std::shared_ptr<const NativePicture> pixels;
    std::shared_ptr<const platform::hap::Frame> hap;
};

// One source file of the composition, decoded in presentation order.
class SourceDecoder {
public:
    explicit SourceDecoder(const SourceTrack& track) : path(track.path)
    {
        platform::SampleReader probe(track.path, track.trackIndex);
        if (!probe.isOpen()) {
            failure = probe.error();
            return;
        }
        isHap = platform::hap::isHapCodec(probe.fourCC());
        width = probe.width();
        height = probe.height();
        if (isHap) {
            samples = std::make_unique<SampleReader>(track.path, track.trackIndex);
        } else {
            threads = width * height <= kOneThreadPixels ? 1 : 2;
            pictures = std::make_unique<VideoDecoder>(track.path, VideoDecoder::Output::Native, threads);
            if (!pictures->isOpen()) {
                failure = pictures->error();
                pictures.reset();
                return;
            }
            frameLength = pictures->frameDuration();
        }
        usable = true;
    }

    // False where decoding on from the position reaches `t` as soon as a
    // seek would: the seek starts again from the key frame before `t`, and
    // a busy machine that keeps falling behind would otherwise decode the
    // same stretch of a long group of pictures again at every catch-up.
    // With the position known, as for widensAt.
    bool seekSkipsAhead(const MediaTime& t) const
    {
        if (isHap)
            return true;
        const MediaTime key = pictures->keyFrameAtOrBefore(t);
        return !key.valid || position < key;
    }

    void pictureGiven()
    {
        if (givenSinceBehind)
            ++*givenSinceBehind;
    }

    // The decoder fell behind the play position.
    void fellBehind()
    {
        const double frameSeconds = frameLength.valid ? frameLength.seconds() : 1.0 / 30;
        if (!isHap && !widenedOnce && givenSinceBehind && *givenSinceBehind < kSteadySeconds / frameSeconds)
            wantsWider = true;
        givenSinceBehind = 0;
    }

    // True where a seek to `t` lands on a key frame the file's index knows,
    // at or past the position: a decoder asking for more threads reopens
    // there, decoding nothing twice.
    bool widensAt(const MediaTime& t) const
    {
        if (!wantsWider)
            return false;
        const MediaTime key = pictures->keyFrameAtOrBefore(t);
        return key.valid && position <= key;
    }

    // A decoder asking for more threads reopens with them first (once in its
    // life; `widened` says it did now).
    bool seek(const MediaTime& t, bool& widened)
    {
        held.reset();
        if (isHap)
            return samples->seek(t);
        widened = false;
        if (wantsWider) {
            wantsWider = false;
            widenedOnce = true;
            auto wider = std::make_unique<VideoDecoder>(path, VideoDecoder::Output::Native, 2 * threads);
            if (wider->isOpen()) {
                pictures = std::move(wider);
                threads *= 2;
                widened = true;
            }
        }
        return pictures->seek(t);
    }

    // The next frame, or false at the end; a damaged Hap frame comes back
    // without a picture and with `error` set.
    bool next(DecodedFrame& frame, std::string& error)
    {
        error.clear();
        if (isHap) {
            Sample sample;
            if (!samples->next(sample))
                return false;
            frame.pts = sample.presentationTime;
            frame.duration = sample.duration;
            // A frame that fails to read is dropped here, so stale bytes of a
            // reused one are never shown.
            auto f = spareHapFrames.spare();
            if (platform::hap::readFrame(sample.data, sample.size, width, height, 16384, *f, error))
                frame.hap = std::move(f);
            else
                frame.hap.reset();
            frame.pixels.reset();
            return true;
        }
        // A new picture object each time: the decoder's pool recycles the
        // pixels, and a picture nobody holds must hold none of them.
        auto picture = std::make_shared<NativePicture>();
        if (!pictures->nextPicture(*picture))
            return false;
        // Converted only where it is uploaded: a format with no conversion
        // is found here, once, as converting did before.
        int stride = 0;
        BgraRows row;
        if (!convertible && !(convertible = picture->bgraRows(0, 1, stride, row) != nullptr))
            return false;
        frame.pts = picture->time;
        frame.duration = frameLength;
        frame.pixels = std::move(picture);
        frame.hap.reset();
        return true;
    }

    std::string path;
    bool usable = false;
    std::string failure; // why it is not usable
    bool isHap = false;
    int width = 0, height = 0;
    MediaTime frameLength;
    std::optional<DecodedFrame> held; // the last frame read, not yet passed
    MediaTime position;               // source time after the last frame read

private:
    std::unique_ptr<SampleReader> samples;
    std::unique_ptr<VideoDecoder> pictures;
    int threads = 0;
    std::optional<int> givenSinceBehind; // pictures given since it last fell behind, if it did
    bool wantsWider = false, widenedOnce = false;
    bool convertible = false;
    Recycler<platform::hap::Frame> spareHapFrames{kRecycledHapFrames};
};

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
            paused = shared->rate == 0.0f;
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
        return WorkerPool::Next::after(kBusyLook);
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
            found = decoders.emplace(track.path, OpenSource{std::make_unique<SourceDecoder>(track), 0}).first;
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
