// The frame meter against frame start times chosen by the test.
#include "engine/FrameMeter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

struct MeterCase {
    const char* name;
    std::vector<double> intervals; // between consecutive ticks, from a start at 100 s
    float fps;
    float shortest, longest; // seconds
};

} // namespace

TEST(FrameMeterTest, RateAndFrameTimesFromTheNewestStamps)
{
    const float none = std::numeric_limits<float>::max();
    std::vector<double> sixty(200, 1.0 / 60.0);
    std::vector<double> ten(30, 0.1);
    // Newest first: 39 short frames, the slow one, then 11 short ones reach one second.
    std::vector<double> oneSlow(100, 0.016);
    oneSlow[60] = 0.2;
    // Only the last 128 stamps count: the slow frame has left the ring.
    std::vector<double> slowLongAgo = oneSlow;
    slowLongAgo.insert(slowLongAgo.end(), 100, 0.016);
    // The rate walks back to about one second; the interval crossing it counts.
    std::vector<double> fastThenSlow(100, 0.01);
    fastThenSlow.insert(fastThenSlow.end(), {0.5, 0.4, 0.3});
    // A repeated stamp is skipped at first, and ends the walk once frames were counted.
    std::vector<double> repeats{0.02, 0.0, 0.1, 0.1, 0.0};

    const std::vector<MeterCase> cases{
        {"no tick", {}, 0.0f, none, 0.0f},
        {"one tick", {}, 0.0f, none, 0.0f},
        {"steady 60 Hz", sixty, 60.0f, 1.0f / 60.0f, 1.0f / 60.0f},
        {"steady 10 Hz", ten, 10.0f, 0.1f, 0.1f},
        {"one slow frame among 16 ms frames", oneSlow, 51.0f / 1.0f, 0.016f, 0.2f},
        {"the slow frame 140 frames ago", slowLongAgo, 1.0f / 0.016f, 0.016f, 0.016f},
        {"fast frames then slow ones", fastThenSlow, 3.0f / 1.2f, 0.01f, 0.5f},
        {"repeated stamps", repeats, 2.0f / 0.2f, 0.02f, 0.1f},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameMeter meter;
        double now = 100.0;
        if (std::string(c.name) != "no tick")
            meter.tick(now);
        for (double interval : c.intervals)
            meter.tick(now += interval);
        EXPECT_NEAR(meter.framesPerSecond(), c.fps, c.fps * 1e-3f);
        const auto [shortest, longest] = meter.frameTimeRange();
        EXPECT_NEAR(shortest, c.shortest, c.shortest * 1e-3f);
        EXPECT_NEAR(longest, c.longest, 1e-4f);
    }
}
