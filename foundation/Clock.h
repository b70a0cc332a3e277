#pragma once
// The application clock and the filter that maps a remote clock onto it.
// appTime may be called from any thread; a ClockOffsetFilter belongs to its
// owner and is used on the main thread only.
#include <deque>

namespace kestrava::foundation {

// Seconds since the process started, monotonic. Counting from the process
// start (not from boot) keeps double and float time fields precise after long
// uptimes.
double appTime();

// Robust running estimate of (application time - remote time) over the last
// `windowSize` samples: the mean of the samples within two standard deviations.
class ClockOffsetFilter {
public:
    // Returns the current estimate. Non-finite samples and those beyond a
    // billion seconds are refused (the last estimate is returned) so one bad
    // clock reading cannot poison the window.
    float addSample(int windowSize, float sample);

private:
    std::deque<float> samples;
    float lastEstimate = 0.0f;
};

} // namespace kestrava::foundation
