/*
 * Trades buffer indices under a mutex, so pixels stay where they are; the two sides meet only in
 * readyIndex and fresh.
 */
#include "platform/frames/LatestFrame.h"

#include <utility>

namespace platform {

void FrameBuffer::resize(int32_t w, int32_t h)
{
    width = w;
    height = h;
    stride = w * 4;
    pixels.resize(size_t(stride) * size_t(h));
}

void LatestFrame::publish()
{
    std::lock_guard<std::mutex> lock(exchange);
    // If the previous picture was never taken, the writer gets its buffer back here and overwrites
    // it.
    std::swap(writeIndex, readyIndex);
    fresh = true;
}

bool LatestFrame::take()
{
    std::lock_guard<std::mutex> lock(exchange);
    if (!fresh)
        return false;
    std::swap(readIndex, readyIndex);
    fresh = false;
    taken = true;
    return true;
}

} // namespace platform
