#include "platform/player/VideoOutput.h"

#include <algorithm>

namespace media {

const VideoOutput::Entry* VideoOutput::dueAt(const MediaTime& time) const
{
    const Entry* due = nullptr;
    for (const auto& e : buffers) {
        if (e.buffer->time > time)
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

std::shared_ptr<const PixelBuffer> VideoOutput::copyPixelBufferForItemTime(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Entry* due = dueAt(time);
    if (!due)
        return nullptr;
    const uint64_t serial = due->serial;
    while (buffers.front().serial != serial)
        buffers.pop_front();
    lastTaken = serial;
    return buffers.front().buffer;
}

void VideoOutput::push(std::shared_ptr<const PixelBuffer> buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = std::upper_bound(buffers.begin(), buffers.end(), buffer->time,
                                     [](const MediaTime& t, const Entry& e) { return t < e.buffer->time; });
    buffers.insert(at, Entry{nextSerial++, std::move(buffer)});
}

void VideoOutput::trim(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (buffers.size() > 1 && buffers[1].buffer->time <= time)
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

} // namespace media
