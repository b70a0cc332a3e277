/*
 * Frame start times go into a ring indexed by a running tick count, and both readers work on the
 * differences between neighbouring stamps that the ring still holds.
 */
#include "engine/FrameMeter.h"

#include "foundation/Clock.h"

#include <limits>

void FrameMeter::tick() { tick(kestrava::foundation::appTime()); }

void FrameMeter::tick(double now)
{
    timestamps[count % capacity] = now;
    ++count;
}

float FrameMeter::framesPerSecond() const
{
    const uint64_t stored = storedCount();
    int n = 0;
    double sum = 0.0;
    // Newest first; the interval that crosses one second still counts.
    for (uint64_t pair = 1; pair < stored; ++pair) {
        // Tested before adding: intervals of 0.4 s sum to 1.2 after three, giving 3 / 1.2 = 2.5.
        if (sum >= 1.0)
            break;
        const uint64_t newer = count - pair;
        const double interval = stamp(newer) - stamp(newer - 1);
        if (float(interval) > 0.0f) {
            ++n;
            sum += interval;
        } else if (n > 0) {
            // Intervals that are not positive are skipped until one has counted; after that they
            // end the sum.
            break;
        }
    }
    return n > 0 ? float(n / sum) : 0.0f;
}

std::pair<float, float> FrameMeter::frameTimeRange() const
{
    float shortest = std::numeric_limits<float>::max();
    float longest = 0.0f;
    const uint64_t stored = storedCount();
    for (uint64_t pair = 1; pair < stored; ++pair) {
        // With count 200, newer runs from 73 to 199, so the oldest stamp read is 72, the oldest
        // still stored.
        const uint64_t newer = count - stored + pair;
        const float interval = float(stamp(newer) - stamp(newer - 1));
        if (interval <= 0.0f)
            continue;
        if (interval < shortest)
            shortest = interval;
        if (interval > longest)
            longest = interval;
    }
    return {shortest, longest};
}
