/*
 * Keeps queued frames sorted by time under one mutex, and lets the pace prepare one of them after
 * an enqueue or a take. Each entry gets a rising serial. The serial last taken tells the
 * preparation which entries still lie ahead, because the taken entry itself stays at the front of
 * the queue.
 */
#include "platform/hap/HapOutput.h"

#include <algorithm>
#include <iterator>

namespace platform::hap {

void HapOutput::setPrepare(Prepare made)
{
    std::lock_guard<std::mutex> lock(mutex);
    prepare = std::move(made);
    if (!prepare)
        for (auto& entry : frames)
            entry.prepared.reset();
}

void HapOutput::enqueue(const platform::MediaTime& time, std::shared_ptr<const Frame> frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = std::upper_bound(frames.begin(), frames.end(), time,
                                     [](const platform::MediaTime& t, const Entry& entry) { return t < entry.time; });
    // A frame goes behind those of equal time, so the later queued of two is the one taken.
    frames.insert(at, Entry{nextSerial++, time, std::move(frame), nullptr});
    prepareNext();
}

void HapOutput::trim(const platform::MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (frames.size() > 1 && frames[1].time <= time)
        frames.pop_front();
}

void HapOutput::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
    // Serials keep counting across a flush, so lastTaken matches none of the entries queued
    // afterwards and the preparation considers them from the front.
    pace.restart();
}

HapOutput::Taken HapOutput::takeFrameClosestTo(const platform::MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    pace.noteAsked(time);
    if (frames.empty())
        return {};
    auto after = std::upper_bound(frames.begin(), frames.end(), time,
                                  [](const platform::MediaTime& t, const Entry& entry) { return t < entry.time; });
    if (after != frames.begin())
        --after;
    frames.erase(frames.begin(), after);
    Entry& front = frames.front();
    lastTaken = front.serial;
    Taken taken{front.frame, std::move(front.prepared)};
    prepareNext();
    return taken;
}

// The caller must already hold the mutex, which cannot be locked twice.
void HapOutput::prepareNext()
{
    if (prepare)
        pace.prepareNext(frames, lastTaken, [&](const Entry& entry) { return prepare(entry.frame); });
}

size_t HapOutput::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
}

platform::MediaTime HapOutput::firstReplacedAt() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size() > 1 ? frames[1].time : platform::MediaTime::invalid();
}

} // namespace platform::hap
