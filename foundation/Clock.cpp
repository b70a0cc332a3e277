/*
 * Gives seconds since process start from a steady clock, which wall clock changes do not move, and
 * smooths clock offsets by averaging a sliding window without its outliers.
 */
#include "foundation/Clock.h"

#include <chrono>
#include <cmath>

namespace kestrava::foundation {

namespace {
const auto processStart = std::chrono::steady_clock::now();
// No two clocks of a session are this far apart; beyond it the squares of
// the deviations would overflow a float.
constexpr float largestOffset = 1e9f;
}

double appTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

float ClockOffsetFilter::addSample(int windowSize, float sample)
{
    if (!std::isfinite(sample) || std::fabs(sample) > largestOffset)
        return lastEstimate;

    // Makes room before the push, so the window never exceeds windowSize, or one sample if that is
    // 0 or less.
    while (!samples.empty() && int(samples.size()) >= windowSize)
        samples.pop_front();
    samples.push_back(sample);

    if (samples.size() < 2)
        return lastEstimate = sample;

    const float n = float(samples.size());
    float sum = 0.0f;
    for (float s : samples)
        sum += s;
    const float mean = sum / n;
    float squares = 0.0f;
    for (float s : samples)
        squares += (s - mean) * (s - mean);
    const float variance = squares / n;
    // Equal samples would give a threshold of 0, and the strict comparison below would reject them
    // all.
    if (variance == 0.0f)
        return lastEstimate = sample;

    // For nine samples of 0 and one of 10, the mean is 1, the variance 9 and the threshold 6; the
    // 10 lies 9 away and is dropped, giving 0.
    const float threshold = 2.0f * std::sqrt(variance);
    float kept = 0.0f;
    int count = 0;
    for (float s : samples) {
        if (std::fabs(s - mean) < threshold) {
            kept += s;
            ++count;
        }
    }
    if (count == 0)
        return lastEstimate;
    return lastEstimate = kept / float(count);
}

} // namespace kestrava::foundation
