#include "platform/hap/HapOutput.h"

#include <algorithm>

namespace platform::hap {

void HapOutput::enqueue(const platform::MediaTime& time, std::shared_ptr<const Frame> frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = std::upper_bound(frames.begin(), frames.end(), time,
                                     [](const platform::MediaTime& t, const auto& entry) { return t < entry.first; });
    frames.insert(at, {time, std::move(frame)});
}

void HapOutput::trim(const platform::MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (frames.size() > 1 && frames[1].first <= time)
        frames.pop_front();
}

void HapOutput::flush()
{
    std::lock_guard<std::mutex> lock(mutex);
    frames.clear();
}

std::shared_ptr<const Frame> HapOutput::copyFrameClosestTo(const platform::MediaTime& time)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (frames.empty())
        return nullptr;
    auto after = std::upper_bound(frames.begin(), frames.end(), time,
                                  [](const platform::MediaTime& t, const auto& entry) { return t < entry.first; });
    if (after != frames.begin())
        --after;
    frames.erase(frames.begin(), after);
    return frames.front().second;
}

size_t HapOutput::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
}

} // namespace platform::hap
