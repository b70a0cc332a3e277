#include "platform/player/VideoOutput.h"

#include "platform/media/VideoDecoder.h"

#include <algorithm>
#include <iterator>

namespace platform {

uint8_t* PixelBuffer::rowsFor(int w, int h, int& rowStride)
{
    width = w;
    height = h;
    stride = rowStride;
    pixels.resize(size_t(stride) * size_t(height));
    return pixels.data();
}

std::shared_ptr<PixelBuffer> decodePicture(VideoDecoder& decoder, PixelBuffers& spares)
{
    auto buffer = spares.spare();
    VideoFrame frame;
    if (!decoder.nextFrame(frame, [&](int w, int h, int& stride) { return buffer->rowsFor(w, h, stride); }))
        return nullptr;
    buffer->time = frame.presentationTime;
    return buffer;
}

const VideoOutput::Entry* VideoOutput::dueAt(const MediaTime& time) const
{
    const Entry* due = nullptr;
    for (const auto& e : buffers) {
        if (e.time > time)
            break;
        due = &e;
    }
    return due;
}

bool VideoOutput::hasNewPixelBufferForItemTime(const MediaTime& time) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const Entry* due = dueAt(time);
    return due && due->serial != lastTaken;
}

void VideoOutput::setPrepare(Prepare made, size_t pictures)
{
    std::lock_guard<std::mutex> lock(mutex);
    prepare = std::move(made);
    ahead = prepare ? pictures : 0;
}

void VideoOutput::prepareAhead()
{
    // Pictures queued before the one last taken will never be due.
    auto next = buffers.begin();
    for (auto it = buffers.begin(); it != buffers.end(); ++it)
        if (it->serial == lastTaken)
            next = std::next(it);
    for (size_t n = 0; n < ahead && next != buffers.end(); ++n, ++next)
        if (!next->prepared)
            next->prepared = prepare(next->buffer);
}

std::shared_ptr<const PixelBuffer> VideoOutput::copyPixelBufferForItemTime(const MediaTime& time)
{
    return takeForItemTime(time).buffer;
}

VideoOutput::Taken VideoOutput::takeForItemTime(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Entry* due = dueAt(time);
    if (!due)
        return {};
    const uint64_t serial = due->serial;
    while (buffers.front().serial != serial)
        buffers.pop_front();
    lastTaken = serial;
    Taken taken{buffers.front().buffer, std::move(buffers.front().prepared)};
    prepareAhead();
    return taken;
}

void VideoOutput::push(const MediaTime& time, std::shared_ptr<const PixelBuffer> buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = std::upper_bound(buffers.begin(), buffers.end(), time,
                                     [](const MediaTime& t, const Entry& e) { return t < e.time; });
    buffers.insert(at, Entry{nextSerial++, time, std::move(buffer), nullptr});
    prepareAhead();
}

void VideoOutput::trim(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (buffers.size() > 1 && buffers[1].time <= time)
        buffers.pop_front();
}

void VideoOutput::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    buffers.clear();
}

size_t VideoOutput::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffers.size();
}

} // namespace platform
