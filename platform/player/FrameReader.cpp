#include "platform/player/FrameReader.h"

#include "platform/media/ThreadGroup.h"
#include "platform/media/VideoDecoder.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Pictures ready ahead of the reader's taker: a few large ones, more small
// ones (a step uploads many small pictures), within about six 1080p BGRA
// pictures' bytes.
constexpr size_t kAhead = 6, kMostAhead = 256;
constexpr size_t kAheadBytes = kAhead * 1920 * 1080 * 4;
// Decoded pictures waiting for conversion: the conversion thread has the
// next one at hand while it converts.
constexpr size_t kDecodedAhead = 2;
// FFmpeg's own bound for frame threads.
constexpr int kMostThreads = 16;

size_t aheadFor(int width, int height)
{
    const size_t bytes = size_t(std::max(width, 1)) * size_t(std::max(height, 1)) * 4;
    return std::clamp(kAheadBytes / bytes, kAhead, kMostAhead);
}

// Every reader's threads, joined once they have ended. On the message thread,
// as every reader; also reached by a reader that goes during exit.
struct ReaderThreads : ThreadGroup {};
ThreadGroup& readerThreads() { return processWorkers<ReaderThreads>(); }

} // namespace

int FrameReader::defaultThreads()
{
    // The cores this process may run on (a process pinned to a few cores
    // gains nothing from threads for the others), as FFmpeg counts them.
    cpu_set_t cores;
    const int allowed = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                         : int(std::thread::hardware_concurrency());
    return std::clamp(allowed, 1, kMostThreads);
}

struct FrameReader::Shared {
    mutable std::mutex mutex;
    std::condition_variable space;   // the taker took a picture, or cancelled
    std::condition_variable decoded; // a decoded picture, room for one, or an end
    std::deque<Picture> ready;
    std::deque<std::unique_ptr<NativePicture>> waiting;    // decoded, for conversion
    std::vector<std::unique_ptr<NativePicture>> converted; // for the decoder to reuse
    size_t ahead = kAhead;
    bool decoderEnded = false;
    bool decodingDone = false; // every thread of the reader ended
    bool cancelled = false;
    Status status = Status::Unknown;
    std::string error;

    // Under the lock. A failure stops both threads; the status says why.
    void fail(const std::string& text)
    {
        if (cancelled)
            return;
        status = Status::Failed;
        error = text;
        cancelled = true;
        space.notify_all();
        decoded.notify_all();
    }
};

FrameReader::FrameReader(std::string path, TimeRange range, int outputWidth, int outputHeight, int threads)
    : path(std::move(path)), range(range), outputWidth(outputWidth), outputHeight(outputHeight),
      threads(threads > 0 ? std::min(threads, kMostThreads) : defaultThreads()), shared(std::make_shared<Shared>())
{
}

FrameReader::~FrameReader()
{
    cancelReading();
    // Decoding stops at its next frame, without the message thread waiting:
    // the threads are joined here or by a later reader once they have ended,
    // or at shutdown.
    readerThreads().joinEnded();
}

void FrameReader::stopAll(std::chrono::milliseconds bound) { readerThreads().stop(bound); }

void FrameReader::startReading()
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->status != Status::Unknown)
            return;
        shared->status = Status::Reading;
    }
    readerThreads().joinEnded();
    const bool scaled = outputWidth > 0 && outputHeight > 0;
    // Decoding: FFmpeg's threads decode, this one feeds them and hands each
    // picture on unconverted, so that conversion never holds decoding up.
    readerThreads().add([s = shared, path = path, range = range, threads = threads, scaled] {
        std::string failure;
        decode(*s, path, range, threads, !scaled, failure);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!failure.empty())
            s->fail(failure);
        s->decoderEnded = true;
        s->decodingDone = s->decodingDone || !scaled;
        s->decoded.notify_all();
    });
    if (!scaled)
        return;
    // Conversion to BGRA, at the wanted size, straight into the buffers the
    // taker uploads from.
    readerThreads().add([s = shared, w = outputWidth, h = outputHeight] {
        convert(*s, w, h);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->decodingDone = true;
    });
}

void FrameReader::decode(Shared& s, const std::string& path, TimeRange range, int threads, bool handOut,
                         std::string& failure)
{
    VideoDecoder decoder(path, VideoDecoder::Output::Native, threads);
    if (!decoder.isOpen()) {
        failure = decoder.error().empty() ? "cannot open " + path : decoder.error();
        return;
    }
    if (range.start > MediaTime::zero())
        decoder.seek(range.start);
    const MediaTime frameLength = decoder.frameDuration();
    const MediaTime end = range.end();
    for (;;) {
        std::unique_ptr<NativePicture> picture;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.cancelled)
                return;
            if (!s.converted.empty()) {
                picture = std::move(s.converted.back());
                s.converted.pop_back();
            }
        }
        if (!picture)
            picture = std::make_unique<NativePicture>();
        if (!decoder.nextPicture(*picture)) {
            failure = decoder.error();
            return;
        }
        const MediaTime frameEnd = frameLength.valid ? picture->time + frameLength : picture->time;
        if (frameEnd <= range.start && picture->time < range.start) {
            // From the key frame before the range up to it: dropped unconverted.
            std::lock_guard<std::mutex> lock(s.mutex);
            s.converted.push_back(std::move(picture));
            continue;
        }
        if (end.valid && picture->time >= end)
            return;
        if (handOut) {
            // Each its own: the taker's upload holds it, on another thread,
            // until uploaded; its pixels go back to the decoder's pool then.
            std::unique_lock<std::mutex> lock(s.mutex);
            s.ahead = aheadFor(picture->width(), picture->height());
            s.space.wait(lock, [&] { return s.cancelled || s.ready.size() < s.ahead; });
            if (s.cancelled)
                return;
            const MediaTime time = picture->time;
            s.ready.push_back({time, std::shared_ptr<const NativePicture>(std::move(picture)), nullptr});
            continue;
        }
        std::unique_lock<std::mutex> lock(s.mutex);
        s.decoded.wait(lock, [&] { return s.cancelled || s.waiting.size() < kDecodedAhead; });
        if (s.cancelled)
            return;
        s.waiting.push_back(std::move(picture));
        s.decoded.notify_all();
    }
}

void FrameReader::convert(Shared& s, int width, int height)
{
    BgraConverter converter;
    converter.setOutputSize(width, height);
    PixelBuffers spares(kMostAhead + 2);
    for (;;) {
        std::unique_ptr<NativePicture> picture;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.decoded.wait(lock, [&] { return s.cancelled || !s.waiting.empty() || s.decoderEnded; });
            if (s.cancelled || s.waiting.empty())
                return;
            picture = std::move(s.waiting.front());
            s.waiting.pop_front();
            s.decoded.notify_all();
        }
        auto buffer = spares.spare();
        VideoFrame frame;
        std::string error;
        const bool converted = converter.convert(
            *picture, frame, [&](int w, int h, int& stride) { return buffer->rowsFor(w, h, stride); }, error);
        buffer->time = picture->time;
        picture->clear();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.converted.push_back(std::move(picture));
        if (!converted) {
            s.fail(error);
            return;
        }
        s.ahead = aheadFor(frame.width, frame.height);
        s.space.wait(lock, [&] { return s.cancelled || s.ready.size() < s.ahead; });
        if (s.cancelled)
            return;
        s.ready.push_back({buffer->time, nullptr, std::move(buffer)});
    }
}

void FrameReader::cancelReading()
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->cancelled = true;
        shared->ready.clear();
        shared->waiting.clear();
        if (shared->status == Status::Reading || shared->status == Status::Unknown)
            shared->status = Status::Cancelled;
    }
    shared->space.notify_all();
    shared->decoded.notify_all();
}

FrameReader::Status FrameReader::status() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->status;
}

std::string FrameReader::error() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->error;
}

FrameReader::Next FrameReader::copyNextPicture(Picture& picture)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->status != Status::Reading)
        return Next::Ended;
    if (shared->ready.empty()) {
        if (!shared->decodingDone)
            return Next::NotReady;
        shared->status = Status::Completed;
        return Next::Ended;
    }
    picture = std::move(shared->ready.front());
    shared->ready.pop_front();
    shared->space.notify_one();
    return Next::Frame;
}

} // namespace platform
