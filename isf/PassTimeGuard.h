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
// shader that runs away from its first frame never gets there: the probe
// below switches it off before its first whole frame.
// A shader that is merely the largest cost of a frame stays: on a software
// renderer an ordinary full-screen pass costs tens of milliseconds.
// Fed each frame's pass time as it comes back from the GPU (GpuTimer).
// Main thread.
#include "foundation/Vectors.h"
#include "renderer/Rect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// How much of a new program's first frame to draw before drawing it whole. A
// draw cannot be stopped once the GPU has it, and a runaway shader's first
// full frame holds the show for seconds, so the frame is drawn a few pixels
// at a time first (probeTiles), each probe measured, until the time per pixel
// says a whole frame stays within the pass-time guard's `mostInOneFrame`
// (PassTimeLimits); a shader whose probes say it would not is switched off
// before it is ever drawn whole.
//
// - The first measurement of a program includes the driver building its GPU
//   code (seconds on a loaded software renderer), so it only starts the
//   probe: the same few pixels are measured again.
// - A measurement also carries a draw's fixed cost, which a probe of few
//   pixels multiplies into a whole frame's worth; so a probe that predicts
//   too long a frame grows while the next probe is expected to stay within
//   `mostInOneFrame` / 4 (probeBudget()), and only a probe too costly to
//   grow (over half that budget, so its fixed cost no longer counts) speaks
//   against the shader.
// - Two such probes in a row must say so, as the guard asks two long frames:
//   one can be the driver building code again.
struct ProbeStep {
    enum class Kind {
        Probe,     // draw `pixels` of the frame's pixels next and measure them
        Whole,     // draw the frame whole from now on
        SwitchOff, // the shader goes off before it is drawn whole
    };
    Kind kind = Kind::Probe;
    int64_t pixels = 0;
    std::string reason; // SwitchOff: why, as the end of a sentence
};

class FirstFrameProbe {
public:
    // The first probe's pixels: few enough that the GPU time they cost next
    // to the building of the code is nothing.
    static constexpr int64_t firstPixels = 16;

    explicit FirstFrameProbe(const PassTimeLimits& limits = {}) : mostInOneFrame(limits.mostInOneFrame) {}

    // What the probes of one frame may take together before the frame shows
    // something else and the probe goes on in the next frame (seconds).
    double probeBudget() const { return mostInOneFrame / 4.0; }
    // The probe a new program starts with.
    ProbeStep start() const { return {ProbeStep::Kind::Probe, firstPixels, {}}; }
    // `drawn` of the frame's `whole` pixels took `seconds` of GPU time.
    ProbeStep add(double seconds, int64_t drawn, int64_t whole);
    void restart();

private:
    double mostInOneFrame;
    int measured = 0;
    bool overBefore = false; // the last probe was too costly to grow and said no
};

// Where a probe of `share` (0 to 1) of a target's pixels draws: a grid of up
// to 4 x 4 tiles, one centred in each cell, so a shader whose cost differs
// across the picture is measured over all of it. Each tile is at least one
// pixel; a share of 1 covers the target.
std::vector<IntRect> probeTiles(const ivec2& size, double share);
