#include "platform/player/VideoOutput.h"

#include <algorithm>
#include <cmath>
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
    buffers.clear();
    recount();
}

void VideoOutput::recount()
{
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
    noteAsked(time);
    prepareNext();
    const Entry* due = dueAt(time);
    return due && due->serial != lastTaken;
}

void VideoOutput::setPrepare(Prepare made)
{
    std::lock_guard<std::mutex> lock(mutex);
    prepare = std::move(made);
}

void VideoOutput::noteAsked(const MediaTime& time)
{
    if (!time.valid)
        return;
    // Backwards (a loop, a seek) or standing still says nothing of the pace.
    if (asked.valid && time > asked) {
        const MediaTime last = step;
        step = time - asked;
        if (last.valid)
            wander += (std::abs(step.seconds() - last.seconds()) - wander) / 4;
    }
    asked = time;
}

void VideoOutput::prepareNext()
{
    if (!prepare)
        return;
    // Pictures queued before the one last taken will never be due.
    auto first = buffers.begin();
    for (auto it = buffers.begin(); it != buffers.end(); ++it)
        if (it->serial == lastTaken)
            first = std::next(it);
    if (first == buffers.end())
        return;
    // A picture due already and not taken is the next taken; otherwise the
    // newest due at the next ask.
    auto next = first;
    if (asked.valid) {
        const MediaTime nextAsk = step.valid ? asked + step : asked;
        const MediaTime by = first->time <= asked ? asked : nextAsk;
        for (auto it = std::next(first); it != buffers.end() && it->time <= by; ++it)
            next = it;
    }
    for (auto it = first; it != next; ++it)
        it->prepared.reset();
    // Prepared only while the decoder is ahead of the frame loop: a later
    // picture is queued, and this one is not due already. Otherwise the
    // decoder is behind, the next ask takes whatever is newest by then, and
    // a picture prepared now would most often be overtaken and its upload
    // wasted: the frame loop uploads the one it takes, once.
    if (std::next(next) == buffers.end() || (asked.valid && next->time <= asked))
        return;
    // Before any ask, the first picture is what the first ask takes; after
    // it, which one the next ask takes is a guess until the pace is known.
    if (asked.valid && !step.valid)
        return;
    if (step.valid && !surelyTakenNext(*next, *std::next(next)))
        return;
    if (!next->prepared)
        next->prepared = prepare(next->buffer);
}

// Whether the next ask, however late or early the pace's usual wandering
// makes it, takes `picture`: not so late that `after` is due by then, and not
// so early that it is not due yet, unless the ask after still finds it the
// newest. A picture prepared and then overtaken is an upload wasted, one
// left to the taker is merely uploaded on the frame loop. One the next ask
// surely finds not due yet is left to that ask: prepared at the take of the
// picture before, it would need a texture more while that one is shown and
// the one it replaced has not come back.
bool VideoOutput::surelyTakenNext(const Entry& picture, const Entry& after) const
{
    if (!asked.valid) // after a seek: the first ask shows where the frame loop stands
        return false;
    const double pace = step.seconds(), margin = 2 * wander;
    const double at = asked.seconds() + pace, from = picture.time.seconds(), until = after.time.seconds();
    // Times of the same instant in other timescales may differ in the last bits.
    constexpr double sameInstant = 1e-6;
    if (at + margin >= until || at + margin + sameInstant < from)
        return false;
    return at - margin >= from || at + pace + margin < until;
}

std::shared_ptr<const NativePicture> VideoOutput::copyPixelBufferForItemTime(const MediaTime& time)
{
    return takeForItemTime(time).buffer;
}

VideoOutput::Taken VideoOutput::takeForItemTime(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    noteAsked(time);
    const Entry* due = dueAt(time);
    if (!due)
        return {};
    const uint64_t serial = due->serial;
    while (buffers.front().serial != serial)
        buffers.pop_front();
    lastTaken = serial;
    // Prepared pictures are handed out once: the texture is the picture from
    // now on, and the pixels are left to the caller, who lets go of them once
    // uploaded.
    auto& front = buffers.front();
    Taken taken{prepare ? std::move(front.buffer) : front.buffer, std::move(front.prepared)};
    prepareNext();
    recount();
    return taken;
}

void VideoOutput::push(const MediaTime& time, std::shared_ptr<const NativePicture> buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = std::upper_bound(buffers.begin(), buffers.end(), time,
                                     [](const MediaTime& t, const Entry& e) { return t < e.time; });
    buffers.insert(at, Entry{nextSerial++, time, std::move(buffer), nullptr});
    prepareNext();
    recount();
}

void VideoOutput::trim(const MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (buffers.size() > 1 && buffers[1].time <= time)
        buffers.pop_front();
    recount();
}

void VideoOutput::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    buffers.clear();
    recount();
    // A seek or a new item moves the item time, not the frame loop's pace:
    // what is known of how it wanders stays, so that pictures decoded after
    // a seek are not prepared on a guess.
    asked = MediaTime();
}

size_t VideoOutput::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return buffers.size();
}

} // namespace platform
