// A shader whose passes take the show's time is switched off until its file
// changes: the rules on measured times (the guard on whole frames, the probe
// of a new program's first frame), and runaway loops on the GPU.
#include "isf/PassTimeGuard.h"
#include "tests/isf/IsfPluginTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <vector>

using isf_testing::IsfPluginTest;
using isf_testing::nearPixel;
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

// GPU time of a probe: its fixed cost, `perPixel` for each pixel drawn, and
// what the driver adds at the probe of that number (building code).
struct CostModel {
    double fixed;
    double perPixel;
    std::function<double(int)> extra = [](int) { return 0.0; };
};

struct ProbeRun {
    ProbeStep::Kind outcome;
    int probes = 0;
    // The shader's own work (the driver's building left out) in every probe
    // but the first, and the largest of them.
    double spent = 0;
    double largest = 0;
    std::string reason;
};

ProbeRun runProbe(const CostModel& cost, int64_t whole, const PassTimeLimits& limits = {})
{
    FirstFrameProbe probe(limits);
    ProbeRun run;
    ProbeStep step = probe.start();
    while (step.kind == ProbeStep::Kind::Probe && run.probes < 100) {
        const int64_t drawn = std::min(step.pixels, whole);
        const double work = cost.fixed + cost.perPixel * double(drawn);
        if (run.probes > 0) {
            run.spent += work;
            run.largest = std::max(run.largest, work);
        }
        step = probe.add(work + cost.extra(run.probes), drawn, whole);
        ++run.probes;
    }
    run.outcome = step.kind;
    run.reason = step.reason;
    return run;
}

constexpr int64_t fullHd = 1920 * 1080;

} // namespace

// Whole frames of 1080p below: 20 ms is an ordinary pass on a software
// renderer, 12 s the runaway loop; the first probe builds the GPU code.
TEST(FirstFrameProbe, GrowsWhileAWholeFrameFitsAndSwitchesOffBeforeOneThatWouldNot)
{
    using Kind = ProbeStep::Kind;
    const auto building = [](double seconds) { return [seconds](int probe) { return probe == 0 ? seconds : 0.0; }; };
    const struct {
        const char* name;
        CostModel cost;
        int64_t whole;
        PassTimeLimits limits;
        Kind outcome;
        int mostProbes;
    } cases[] = {
        {"an ordinary pass", {2e-4, 0.02 / fullHd, building(0.05)}, fullHd, {}, Kind::Whole, 4},
        {"an ordinary pass whose code takes 5 s to build", {2e-4, 0.02 / fullHd, building(5.0)}, fullHd, {},
         Kind::Whole, 4},
        // Each probe grows only threefold: the fixed cost could be the pixels'.
        {"a draw's fixed cost of 20 ms", {0.02, 0.05 / fullHd}, fullHd, {}, Kind::Whole, 12},
        {"a frame of just under 250 ms", {1e-4, 0.24 / fullHd}, fullHd, {}, Kind::Whole, 8},
        {"a frame of 400 ms", {1e-4, 0.4 / fullHd}, fullHd, {}, Kind::SwitchOff, 8},
        {"the runaway loop", {2e-4, 12.0 / fullHd, building(0.5)}, fullHd, {}, Kind::SwitchOff, 8},
        // The driver builds code again when a probe's targets change kind.
        {"a later probe that builds code for 3 s",
         {2e-4, 0.02 / fullHd, [](int probe) { return probe == 0 ? 0.5 : probe == 2 ? 3.0 : 0.0; }}, fullHd, {},
         Kind::Whole, 6},
        // No probe is smaller than the first: here it is the whole frame.
        {"a second a pixel on 6 x 2 pixels", {1e-4, 1.0 / 12, building(0.5)}, 12, {}, Kind::SwitchOff, 3},
        {"a fast pass on 6 x 2 pixels", {1e-4, 1e-6, building(0.5)}, 12, {}, Kind::Whole, 3},
        // Tests of anything but the guard give limits no draw reaches.
        {"the runaway loop against unreachable limits", {2e-4, 12.0 / fullHd, building(0.5)}, fullHd,
         {1e9, 1e9, 1e9}, Kind::Whole, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = runProbe(c.cost, c.whole, c.limits);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_LE(run.probes, c.mostProbes);
        if (c.limits.mostInOneFrame > 1e6 || c.whole <= FirstFrameProbe::firstPixels)
            continue;
        // What the show pays for the shader's probes: none much over the
        // budget of 62.5 ms, all of them within two frames' bound.
        EXPECT_LE(run.largest, 0.07);
        EXPECT_LE(run.spent, 0.5);
    }

    const ProbeRun runaway = runProbe({2e-4, 12.0 / fullHd}, fullHd);
    EXPECT_EQ(runaway.reason.rfind("its first frame would take about 1", 0), 0u) << runaway.reason;
    EXPECT_NE(runaway.reason.find(" of its 2073600 pixels; at most 250 ms in one frame)"), std::string::npos)
        << runaway.reason;

    // A new program starts again from a few pixels, its first measurement
    // not counted.
    FirstFrameProbe probe;
    EXPECT_EQ(probe.add(5.0, 16, fullHd).kind, ProbeStep::Kind::Probe);
    EXPECT_EQ(probe.add(0.1, 1000, fullHd).kind, ProbeStep::Kind::Probe);
    probe.restart();
    const ProbeStep again = probe.add(5.0, 16, fullHd);
    EXPECT_EQ(again.kind, ProbeStep::Kind::Probe);
    EXPECT_EQ(again.pixels, 16);
}

TEST(FirstFrameProbe, TilesSpreadOverTheTargetAndCoverItAtAShareOfOne)
{
    const struct {
        ivec2 size;
        double share;
        size_t tiles;
        int64_t fewest, most; // pixels
    } cases[] = {
        {{1920, 1080}, 16.0 / fullHd, 16, 16, 16},
        {{1920, 1080}, 0.01, 16, fullHd / 100 - 400, fullHd / 100 + 400},
        {{1920, 1080}, 0.25, 16, fullHd / 4 - 400, fullHd / 4 + 400},
        {{1920, 1080}, 1.0, 16, fullHd, fullHd},
        {{1920, 1080}, 3.0, 16, fullHd, fullHd},
        {{6, 2}, 0.0, 8, 8, 8},
        {{6, 2}, 1.0, 8, 12, 12},
        {{1, 1}, 0.5, 1, 1, 1},
        {{0, 5}, 0.5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y) + " at " + std::to_string(c.share));
        const auto tiles = probeTiles(c.size, c.share);
        EXPECT_EQ(tiles.size(), c.tiles);
        int64_t pixels = 0;
        int32_t left = c.size.x, right = 0, bottom = c.size.y, top = 0;
        for (size_t i = 0; i < tiles.size(); ++i) {
            const IntRect& t = tiles[i];
            EXPECT_TRUE(t.x1 >= 0 && t.y1 >= 0 && t.x2 <= c.size.x && t.y2 <= c.size.y && t.getWidth() > 0
                        && t.getHeight() > 0);
            for (size_t j = 0; j < i; ++j) {
                const IntRect& o = tiles[j];
                EXPECT_TRUE(t.x2 <= o.x1 || o.x2 <= t.x1 || t.y2 <= o.y1 || o.y2 <= t.y1) << "tiles overlap";
            }
            pixels += int64_t(t.getWidth()) * t.getHeight();
            left = std::min(left, t.x1);
            right = std::max(right, t.x2);
            bottom = std::min(bottom, t.y1);
            top = std::max(top, t.y2);
        }
        EXPECT_GE(pixels, c.fewest);
        EXPECT_LE(pixels, c.most);
        // Spread: the outer tiles lie in the outer quarters.
        if (!tiles.empty() && c.size.x >= 4 && c.size.y >= 4) {
            EXPECT_LT(left, c.size.x / 4);
            EXPECT_GT(right, c.size.x * 3 / 4);
            EXPECT_LT(bottom, c.size.y / 4);
            EXPECT_GT(top, c.size.y * 3 / 4);
        }
    }
}

namespace {

// The loop that stopped frames for over 12 s at full size; at 48 x 48 one
// frame takes a fraction of that on the software GPU. `loops` is how many
// times a frame runs the loop.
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

size_t switchOffLines(const std::vector<std::string>& console)
{
    return size_t(std::count_if(console.begin(), console.end(),
                                [](const std::string& line) { return line.find("switched off") != std::string::npos; }));
}

} // namespace

// Drawn whole, the loop's first frame at 1920 x 1080 had not ended after six
// and a half minutes on the loaded development machine (the case, without
// the probe, was stopped there); with it the show pays for building the code
// and a few probes, 0.2 to 0.4 s over two or three frames there. The bound is
// generous: under ThreadSanitizer on two loaded cores it took 2.5 s over four
// frames, most of it building the code.
TEST_F(IsfPluginTest, AShaderThatRunsAwayFromItsFirstFrameIsSwitchedOffBeforeItIsDrawnWhole)
{
    constexpr double bound = 10.0; // seconds
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({1920, 1080});
    folder.write("runaway.fs", runawayShader(100000));
    held = {{"isfPath", {juce::String(folder.path("runaway.fs"))}}};
    frame();
    const auto resource = IsfResourceCache::get(folder.path("runaway"));
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(runUntil([&] { return resource->getReloadTime() != 0.0; }));

    // Each frame waits for the GPU as the show's next frame would.
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    int frames = 0;
    while (!nearPixel(at(960, 540), magenta()) && seconds() < 120.0) {
        frame();
        ++frames;
    }
    EXPECT_LE(seconds(), bound) << frames << " frames";
    std::cout << "Switched off after " << seconds() << " s, " << frames << " frames" << std::endl;
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    EXPECT_TRUE(consoleSays("ISF shader runaway switched off: its first frame would take about "));
    frame();
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    EXPECT_EQ(switchOffLines(console), 1u);
}

// An ordinary shader at the same size: until it is drawn whole the input
// shows, never a part of the shader's picture; its first whole frame is its
// frame 0, and it stays on.
TEST_F(IsfPluginTest, AnOrdinaryShaderIsProbedAndThenDrawnWhole)
{
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({1920, 1080});
    folder.write("bands.fs", R"isf(/*{"INPUTS": []}*/
    void main() {
      gl_FragColor = vec4(fract(floor(gl_FragCoord.x) / 256.0), fract(floor(gl_FragCoord.y) / 256.0),
                          float(FRAMEINDEX) / 255.0, 1.0);
    }
    )isf");
    auto bands = [](int x, int y, int frame) {
        return vec4{float(x % 256) / 256.0f, float(y % 256) / 256.0f, float(frame) / 255.0f, 1.0f};
    };
    // Cell centres, where probes draw first, and corners.
    const ivec2 spots[] = {{240, 135}, {960, 540}, {1680, 945}, {0, 0}, {1919, 1079}};
    ASSERT_TRUE(load("bands.fs"));
    int shown = -1;
    for (int n = 0; n < 8; ++n) {
        bool input = true, shader = true;
        for (const ivec2& p : spots) {
            input = input && nearPixel(at(p.x, p.y), gradientPixel(p.x, p.y));
            shader = shader && nearPixel(at(p.x, p.y), bands(p.x, p.y, shown + 1));
        }
        ASSERT_TRUE(input || shader) << n << ": " << at(960, 540);
        if (shader)
            ++shown;
        if (shown == 2)
            break;
        frame();
    }
    ASSERT_EQ(shown, 2);
    EXPECT_TRUE(nearPixel(at(1000, 700), bands(1000, 700, 2))) << at(1000, 700);
    EXPECT_EQ(switchOffLines(console), 0u);
}

// A shader that runs away later (its device asks for more of the loop) is
// switched off by the guard after two long whole frames.
TEST_F(IsfPluginTest, AShaderThatTakesTooLongIsSwitchedOffUntilItsFileChanges)
{
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({48, 48});
    folder.write("runaway.fs", runawayShader(10));
    ASSERT_TRUE(load("runaway.fs"));
    frame();
    EXPECT_NEAR(at(0).y, 0.5f, 2e-3f) << at(0);
    // Reading the picture waits for the GPU, which has then measured the
    // frame; two long frames in a row switch it off.
    held.push_back({"iterations", {100000}});
    for (int n = 0; n < 3; ++n) {
        at(0);
        frame();
    }
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    EXPECT_TRUE(consoleSays("ISF shader runaway switched off: its passes took "));
    for (int n = 0; n < 3; ++n)
        frame();
    EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
    EXPECT_EQ(switchOffLines(console), 1u);

    // The edited file runs again (with the device's value back down).
    held.back().second = {10};
    const auto resource = IsfResourceCache::get(folder.path("runaway"));
    ASSERT_NE(resource, nullptr);
    const double time = resource->getReloadTime();
    folder.write("runaway.fs", runawayShader(20));
    ASSERT_TRUE(reloadedAfter(*resource, time));
    for (int n = 0; n < 3; ++n)
        frame();
    EXPECT_NEAR(at(0).y, 0.5f, 2e-3f) << at(0);
}

// The driver builds GPU code again when the buffers get sizes of another
// kind, which took seconds under load: frames made slow by the shader itself
// stand in. (The build at a new program's first draw falls in its first
// probe.)
TEST_F(IsfPluginTest, OneSlowFrameAmongFastOnesKeepsTheShaderRunning)
{
    plugin = newPlugin(PassTimeGuard::Limits{});
    makePictures({48, 48});
    folder.write("slowstart.fs", runawayShader(100000, "(FRAMEINDEX == 1 || FRAMEINDEX == 3 ? iterations : 10)"));
    ASSERT_TRUE(load("slowstart.fs"));
    for (int n = 0; n < 6; ++n) {
        at(0);
        frame();
    }
    EXPECT_NEAR(at(0).y, 0.5f, 2e-3f) << at(0);
    EXPECT_EQ(switchOffLines(console), 0u);
}
