// The phase accumulator stepped through sequences of rate changes, resets and
// transports: the phase must follow the application clock continuously, at
// the rate in force, whatever Live's beat, tempo and play state do.
#include "renderer/PhaseAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::PhaseAccumulator;

namespace {

// The kind decides which members count: a Rate step reads only the value and leaves the transport
// at its default, while Phase and Reset steps need the transport for its time.
struct Step {
    enum Kind { Rate, Phase, Reset } kind;
    float value;             // the rate, the expected phase, or the reset value
    TransportState at = {};  // the transport of Phase and Reset steps
};

Step rate(float r) { return {Step::Rate, r}; }
// Beat, tempo and play state have defaults so that a case spells them out only when it is about
// them. The argument order differs from TransportState, which takes beat and tempo before the
// time.
Step phase(double time, float expected, float beat = 0.0f, float tempo = 120.0f, bool playing = true)
{
    return {Step::Phase, expected, TransportState(beat, tempo, time, playing)};
}
Step resetTo(double time, float value) { return {Step::Reset, value, TransportState(0.0f, 120.0f, time, true)}; }

struct Case {
    const char* name;
    std::vector<Step> steps;
};

} // namespace

TEST(PhaseAccumulator, FollowsTheClockContinuouslyAcrossRateAndTransportChanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Times are seconds on the application clock, and a new rate takes effect at the next query,
    // not when it is set. With rate 2 set first, the query at 10 still gives 10 at the initial
    // rate 1; the one at 12 then gives 10 + 2 * 2 = 14.
    const Case cases[] = {
        {"fresh: the phase is the clock's time at rate 1", {phase(0.0, 0.0f), phase(3.5, 3.5f), phase(3.5, 3.5f)}},
        {"a rate change keeps the phase and changes its slope",
         {rate(2.0f), phase(10.0, 10.0f), phase(12.0, 14.0f), rate(0.5f), phase(12.0, 14.0f), phase(14.0, 15.0f)}},
        {"the first query after a new rate folds the time since the anchor at the old rate",
         {rate(3.0f), phase(5.0, 5.0f), phase(6.0, 8.0f)}},
        {"a negative rate runs backwards without a jump",
         {rate(1.0f), phase(2.0, 2.0f), rate(-2.0f), phase(2.0, 2.0f), phase(3.5, -1.0f)}},
        {"rate 0 stands still", {rate(0.0f), phase(4.0, 4.0f), phase(100.0, 4.0f)}},
        {"a rate set twice before a query counts once, from that query",
         {phase(1.0, 1.0f), rate(5.0f), rate(2.0f), phase(3.0, 3.0f), phase(4.0, 5.0f)}},
        {"tempo changes do not move the phase",
         {rate(2.0f), phase(1.0, 1.0f, 0.0f, 120.0f), phase(2.0, 3.0f, 2.0f, 60.0f), phase(3.0, 5.0f, 3.0f, 180.0f)}},
        {"transport jumps, loops and stops do not move the phase",
         {rate(2.0f), phase(1.0, 1.0f, 16.0f), phase(1.5, 2.0f, 64.0f), phase(2.0, 3.0f, 0.0f),
          phase(2.5, 4.0f, 1.0f, 120.0f, false), phase(3.0, 5.0f, 1.0f, 120.0f, false)}},
        {"a reset sets the phase at its moment, the rate stays",
         {rate(2.0f), phase(1.0, 1.0f), resetTo(1.0, 7.0f), phase(1.0, 7.0f), phase(2.0, 9.0f)}},
        {"wrapping back by the lattice period continues seamlessly",
         {rate(5.0f), phase(0.0, 0.0f), phase(1000.1, 5000.5f), resetTo(1000.1, 0.5f), phase(1000.2, 1.0f)}},
        {"hours of uptime keep the fraction", {rate(0.5f), phase(36000.0, 36000.0f), phase(36000.25, 36000.125f)}},
        {"a rate that is not a number is refused", {rate(2.0f), phase(1.0, 1.0f), rate(nan), phase(2.0, 3.0f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh accumulator at rate 1, while the steps within a case build on
        // each other.
        PhaseAccumulator accumulator;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Order matters even among queries, because a query is what brings a pending rate into
            // force; dropping or moving a Phase step would change the later expectations. Floats
            // near 36000 lie about 0.004 apart, so the tolerance of 0.001 does not admit even a
            // neighbouring float in the uptime case.
            if (s.kind == Step::Rate)
                accumulator.setRate(s.value);
            else if (s.kind == Step::Reset)
                accumulator.reset(s.at, s.value);
            else
                EXPECT_NEAR(accumulator.getPhase(s.at), s.value, 1e-3f) << "step " << i;
        }
    }
}
