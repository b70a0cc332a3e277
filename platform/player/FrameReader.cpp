#include "platform/player/FrameReader.h"

#include "platform/media/ThreadGroup.h"
#include "platform/media/VideoDecoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {
namespace {

constexpr size_t kAhead = 6; // pictures decoded ahead of the reader's taker
// Buffers kept for reuse: the pictures ahead, the one being filled and the
// one the taker is uploading.
constexpr size_t kRecycled = kAhead + 2;

// Every reader's thread, joined once it has ended. On the message thread, as
// every reader; also reached by a reader that goes during exit.
struct ReaderThreads : ThreadGroup {};
ThreadGroup& readerThreads() { return processWorkers<ReaderThreads>(); }

} // namespace

struct FrameReader::Shared {
    mutable std::mutex mutex;
    std::condition_variable space;
    std::deque<std::shared_ptr<const PixelBuffer>> ready;
    bool decodingDone = false;
    bool cancelled = false;
    Status status = Status::Unknown;
    std::string error;
};

FrameReader::FrameReader(std::string path, TimeRange range, int outputWidth, int outputHeight)
    : path(std::move(path)), range(range), outputWidth(outputWidth), outputHeight(outputHeight),
      shared(std::make_shared<Shared>())
{
}

FrameReader::~FrameReader()
{
    cancelReading();
    // Decoding stops at its next frame, without the message thread waiting:
    // the thread is joined here or by a later reader once it has ended, or
    // at shutdown.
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
    readerThreads().add([s = shared, path = path, range = range, w = outputWidth, h = outputHeight] {
        auto finish = [&](const std::string& error) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->decodingDone = true;
            if (!error.empty() && !s->cancelled) {
                s->status = Status::Failed;
                s->error = error;
            }
        };
        VideoDecoder decoder(path, VideoDecoder::Output::Bgra);
        if (!decoder.isOpen())
            return finish(decoder.error().empty() ? "cannot open " + path : decoder.error());
        decoder.setOutputSize(w, h);
        if (range.start > MediaTime::zero())
            decoder.seek(range.start);
        const MediaTime frameLength = decoder.frameDuration();
        const MediaTime end = range.end();
        PixelBuffers spares(kRecycled);
        while (auto buffer = decodePicture(decoder, spares)) {
            const MediaTime frameEnd = frameLength.valid ? buffer->time + frameLength : buffer->time;
            if (frameEnd <= range.start && buffer->time < range.start) {
                // From the key frame before the range up to it: a cancelled
                // reader stops here too.
                std::lock_guard<std::mutex> lock(s->mutex);
                if (s->cancelled)
                    break;
                continue;
            }
            if (end.valid && buffer->time >= end)
                break;
            std::unique_lock<std::mutex> lock(s->mutex);
            s->space.wait(lock, [&] { return s->cancelled || s->ready.size() < kAhead; });
            if (s->cancelled)
                break;
            s->ready.push_back(std::move(buffer));
        }
        finish({});
    });
}

void FrameReader::cancelReading()
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->cancelled = true;
        shared->ready.clear();
        if (shared->status == Status::Reading || shared->status == Status::Unknown)
            shared->status = Status::Cancelled;
    }
    shared->space.notify_all();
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

FrameReader::Next FrameReader::copyNextPixelBuffer(std::shared_ptr<const PixelBuffer>& buffer)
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
    buffer = std::move(shared->ready.front());
    shared->ready.pop_front();
    shared->space.notify_one();
    return Next::Frame;
}

} // namespace platform
