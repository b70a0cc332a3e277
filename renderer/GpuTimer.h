#pragma once
// How long the GPU spends on a stretch of draws, found out without waiting
// for it: begin and end put a GL time-elapsed query around the draws, and
// takeFinished collects, at a later frame, the results the GPU has finished
// (waitForFinished waits for them, for draws known to be small).
// At most `inFlight` measurements wait for the GPU; while all of them wait, a
// begin measures nothing rather than stall the frame. Where the context has
// no timer queries (GL 3.3 or ARB_timer_query) nothing is ever measured.
//
// Made rarely (one per measured effect); begin, end and takeFinished once a
// frame. GL does not nest time-elapsed queries, so one timer measures at a
// time: a begin while another measures measures nothing. Main thread, with
// the context it was made on current, also when it is destroyed
// (ContextLifetime.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrava::lumaweave {

class GpuTimer {
public:
    static constexpr std::size_t inFlight = 4;

    GpuTimer();
    ~GpuTimer();
    GpuTimer(const GpuTimer&) = delete;
    GpuTimer& operator=(const GpuTimer&) = delete;

    bool canMeasure() const { return supported; }
    void begin();
    void end();
    // The GPU time, in seconds, of each measured stretch the GPU has finished
    // since the last call, oldest first.
    std::vector<double> takeFinished();
    // The same for every measured stretch, waiting for the GPU to finish
    // them and all it was given before: a stall of the frame, for a stretch
    // known to be short.
    std::vector<double> waitForFinished();
    // Results of stretches still in flight are dropped when they come.
    void forget();

private:
    std::vector<double> collect(bool wait);

    struct Query {
        uint32_t id = 0;
        bool pending = false; // ended, result not yet read
        bool wanted = false;  // its result is returned
        uint64_t serial = 0;  // order of issue
    };

    bool supported = false;
    bool measuring = false;
    std::size_t current = 0;
    uint64_t issued = 0;
    std::array<Query, inFlight> queries{};
};

} // namespace kestrava::lumaweave
