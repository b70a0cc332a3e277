#pragma once
// When an ISF shader's passes take the show's time away. A draw cannot be
// stopped once the GPU has it, so a shader whose passes took more than
// `mostInOneFrame` of GPU time in two measured frames in a row, or more than
// `mostInEveryFrame` in every frame for `sustained` seconds (the show held
// below ten frames a second by it alone), is switched off by its plugin until
// its file changes; Limits' defaults are the show's. One long frame alone
// does not count: the driver builds GPU code at the first draw of a new
// program and again when what a draw reads changes (a software renderer does
// when buffers get sizes of another kind), which takes seconds under load. A
// shader that runs away from its first frame is switched off at its second.
// A shader that is merely the largest cost of a frame stays: on a software
// renderer an ordinary full-screen pass costs tens of milliseconds.
// Fed each frame's pass time as it comes back from the GPU (GpuTimer).
// Main thread.
#include <optional>
#include <string>

struct PassTimeLimits {
    double mostInOneFrame = 0.25;  // seconds
    double mostInEveryFrame = 0.1; // seconds
    double sustained = 1.0;        // seconds
};

class PassTimeGuard {
public:
    using Limits = PassTimeLimits;

    explicit PassTimeGuard(const Limits& limits = {}) : limits(limits) {}

    // One frame's GPU time of the passes, known at `now` (application clock,
    // seconds). When the shader must go off: why, as the end of a sentence.
    std::optional<std::string> add(double seconds, double now);
    // A new program: what the old one took does not count.
    void restart();

private:
    Limits limits;
    std::optional<double> longFrameBefore; // the previous frame's time, when over mostInOneFrame
    std::optional<double> slowSince;
};
