/*
 * Keeps decoded pictures queued by start time between the worker that pushes them and the thread
 * that takes them, under one mutex. A take drops what precedes the due picture but leaves its
 * entry in front, and its serial, kept as lastTaken, tells a new picture from one already taken.
 * Pushes, asks and takes also give the next picture its chance to be prepared.
 */
#include "platform/player/VideoOutput.h"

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

VideoOutput::~VideoOutput()
{
    // Emptied first, so that the recount takes this queue's whole share back out of the tally.
    buffers.clear();
    recount();
}

void VideoOutput::recount()
{
    // An entry whose picture a take moved out stays queued but counts for nothing.
    held::Tally now;
    for (const auto& e : buffers)
        if (e.buffer) {
            now.bytes += int64_t(e.buffer->bytes());
            ++now.pieces;
        }
    held::add(held::Holder::QueuedPictures, now.bytes - counted.bytes, now.pieces - counted.pieces);
    counted = now;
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

bool VideoOutput::hasNewPixelBufferForItemTime(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    pace.noteAsked(time);
    prepareNext();
    const Entry* due = dueAt(time);
    return due && due->serial != lastTaken;
}

void VideoOutput::setPrepare(Prepare made)
{
    std::lock_guard<std::mutex> lock(mutex);
    prepare = std::move(made);
}

void VideoOutput::prepareNext()
{
    if (prepare)
        pace.prepareNext(buffers, lastTaken, [&](const Entry& entry) { return prepare(entry.buffer); });
}

std::shared_ptr<const NativePicture> VideoOutput::copyPixelBufferForItemTime(const MediaTime& time)
{
    return takeForItemTime(time).buffer;
}

VideoOutput::Taken VideoOutput::takeForItemTime(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    pace.noteAsked(time);
    const Entry* due = dueAt(time);
    if (!due)
        return {};
    const uint64_t serial = due->serial;
    // Stops at the due entry, which is still queued, so front() never meets an empty queue.
    while (buffers.front().serial != serial)
        buffers.pop_front();
    lastTaken = serial;
    // Prepared pictures are handed out once: the texture is the picture from
    // now on, and the pixels are left to the caller, who lets go of them once
    // uploaded.
    auto& front = buffers.front();
    // Without a Prepare the entry keeps its picture and a repeated take returns it again; with
    // one, the repeat finds none.
    Taken taken{prepare ? std::move(front.buffer) : front.buffer, std::move(front.prepared)};
    prepareNext();
    recount();
    return taken;
}

void VideoOutput::push(const MediaTime& time, std::shared_ptr<const NativePicture> buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Equal times go in behind, so the picture pushed last is the one due.
    const auto at = std::upper_bound(buffers.begin(), buffers.end(), time,
                                     [](const MediaTime& t, const Entry& e) { return t < e.time; });
    buffers.insert(at, Entry{nextSerial++, time, std::move(buffer), nullptr});
    prepareNext();
    recount();
}

void VideoOutput::trim(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    // With pictures at 0, 40 and 80 ms, a time of 50 drops only the first; the last one left
    // always stays.
    while (buffers.size() > 1 && buffers[1].time <= time)
        buffers.pop_front();
    recount();
}

void VideoOutput::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Serials run on across a flush, so a picture pushed afterwards never matches lastTaken.
    buffers.clear();
    recount();
    pace.restart();
}

size_t VideoOutput::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffers.size();
}

MediaTime VideoOutput::firstReplacedAt() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffers.size() > 1 ? buffers[1].time : MediaTime::invalid();
}

} // namespace platform
