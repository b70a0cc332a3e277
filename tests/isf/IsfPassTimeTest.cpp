// A shader whose passes take the show's time is switched off until its file
// changes: the rule on measured times, and a runaway loop on the GPU.
#include "isf/PassTimeGuard.h"
#include "tests/isf/IsfPluginTest.h"

#include <gtest/gtest.h>

#include <vector>

using isf_testing::IsfPluginTest;
using renderer_testing::operator<<;

namespace {

struct Frame {
    double seconds; // GPU time of the passes
    double at;      // when it came back
};

// Frames of `seconds` each, `perSecond` a second, for `duration` seconds.
std::vector<Frame> steady(double seconds, int perSecond, double duration)
{
    std::vector<Frame> frames;
    for (int i = 0; i < int(duration * perSecond); ++i)
        frames.push_back({seconds, 10.0 + double(i) / perSecond});
    return frames;
}

} // namespace

TEST(PassTimeGuard, TwoLongFramesInARowOrASecondOfSlowFramesSwitchOff)
{
    const struct {
        const char* name;
        std::vector<Frame> frames;
        int offAt; // index of the frame that switches off, -1 for none
        const char* reason;
    } cases[] = {
        {"two frames over 250 ms in a row", {{0.001, 1.0}, {0.3, 1.1}, {0.4, 1.5}}, 2,
         "its passes took 300 ms and 400 ms in two frames in a row (at most 250 ms in one)"},
        {"runaway from the first frame", {{12.0, 1.0}, {12.0, 13.0}}, 1,
         "its passes took 12000 ms and 12000 ms in two frames in a row (at most 250 ms in one)"},
        // The driver building GPU code: for a new program, or later for
        // buffers of new sizes.
        {"one frame of seconds among fast ones", {{6.0, 1.0}, {0.01, 7.0}, {0.01, 7.02}, {5.0, 8.0}, {0.01, 13.0}}, -1,
         nullptr},
        {"frames of exactly 250 ms", {{0.25, 1.0}, {0.25, 1.3}}, -1, nullptr},
        {"200 ms at 4 frames a second", steady(0.2, 4, 3.0), 4,
         "its passes took more than 100 ms in every frame for 1000 ms"},
        {"101 ms at 9 frames a second", steady(0.101, 9, 3.0), 9,
         "its passes took more than 100 ms in every frame for 1000 ms"},
        // A software renderer's ordinary full-screen pass, frames back to back.
        {"20 ms at 50 frames a second", steady(0.02, 50, 5.0), -1, nullptr},
        {"100 ms at 10 frames a second", steady(0.1, 10, 3.0), -1, nullptr},
        {"slow frames broken by a fast one",
         {{0.2, 1.0}, {0.2, 1.3}, {0.2, 1.6}, {0.05, 1.9}, {0.2, 2.2}, {0.2, 2.5}, {0.2, 2.8}}, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassTimeGuard guard;
        int offAt = -1;
        std::string reason;
        for (size_t i = 0; i < c.frames.size() && offAt < 0; ++i)
            if (const auto why = guard.add(c.frames[i].seconds, c.frames[i].at)) {
                offAt = int(i);
                reason = *why;
            }
        EXPECT_EQ(offAt, c.offAt);
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason);
        }
    }

    // A new program starts counting afresh.
    PassTimeGuard guard;
    EXPECT_FALSE(guard.add(0.2, 1.0));
    EXPECT_FALSE(guard.add(0.3, 1.5));
    guard.restart();
    EXPECT_FALSE(guard.add(5.0, 2.0));
    EXPECT_FALSE(guard.add(0.2, 2.5));
    EXPECT_TRUE(guard.add(0.2, 3.0));
}

namespace {

// The loop that stopped frames for over 12 s at full size; here the output is
// small enough for one frame to take a fraction of that on the software GPU.
// `loops` is how many times a frame runs the loop.
std::string runawayShader(int iterations, const std::string& loops = "iterations")
{
    return R"isf(/*{"INPUTS": [{"NAME": "iterations", "TYPE": "long", "DEFAULT": )isf" + std::to_string(iterations)
           + R"isf(}]}*/
    void main() {
      float v = gl_FragCoord.x * 0.001;
      for (int i = 0; i < )isf" + loops + R"isf(; ++i)
        v = fract(v * 1.37 + sin(float(i) * 0.01 + v));
      gl_FragColor = vec4(0.0, 0.5, v * 0.001, 1.0);
    }
    )isf";
}

} // namespace

TEST_F(IsfPluginTest, AShaderThatTakesTooLongIsSwitchedOffUntilItsFileChanges)
{
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({48, 48});
    folder.write("runaway.fs", runawayShader(100000));
    ASSERT_TRUE(load("runaway.fs"));
    // Reading the picture waits for the GPU, which has then measured the
    // frame; two long frames in a row switch it off.
    at(0);
    frame();
    at(0);
    frame();
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    EXPECT_TRUE(consoleSays("ISF shader runaway switched off: its passes took "));
    for (int n = 0; n < 3; ++n)
        frame();
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    size_t lines = 0;
    for (const auto& line : console)
        lines += line.find("switched off") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    // The edited file runs again.
    const auto resource = IsfResourceCache::get(folder.path("runaway"));
    ASSERT_NE(resource, nullptr);
    const double time = resource->getReloadTime();
    folder.write("runaway.fs", runawayShader(10));
    ASSERT_TRUE(reloadedAfter(*resource, time));
    for (int n = 0; n < 3; ++n)
        frame();
    EXPECT_NEAR(at(0).y, 0.5f, 2e-3f) << at(0);
}

// The driver builds GPU code at a new program's first draw, and again when
// the buffers get sizes of another kind, which took seconds under load:
// frames made slow by the shader itself stand in.
TEST_F(IsfPluginTest, OneSlowFrameAmongFastOnesKeepsTheShaderRunning)
{
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({48, 48});
    folder.write("slowstart.fs", runawayShader(100000, "(FRAMEINDEX == 0 || FRAMEINDEX == 3 ? iterations : 10)"));
    ASSERT_TRUE(load("slowstart.fs"));
    for (int n = 0; n < 6; ++n) {
        at(0);
        frame();
    }
    EXPECT_NEAR(at(0).y, 0.5f, 2e-3f) << at(0);
    for (const auto& line : console)
        EXPECT_EQ(line.find("switched off"), std::string::npos) << line;
}
