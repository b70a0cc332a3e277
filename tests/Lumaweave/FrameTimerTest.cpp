#include "Lumaweave/FrameTimer.h"

#include "AppTestSupport.h"
#include "platform/desktop/InterruptSignal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

class FrameTimerTest : public app_test::SettingsTest {};

TEST_F(FrameTimerTest, FollowsTheFramerateSettingWithinItsLimits)
{
    defaults.set("framerate", 50);
    int frames = 0;
    FrameTimer timer(defaults, [&] { ++frames; });
    EXPECT_EQ(timer.getFramerate(), 50);

    const std::pair<juce::var, int> cases[] = {{25, 25}, {0, 60}, {-3, 60}, {100000, 240}, {"x", 60}, {30, 30}};
    for (const auto& [setting, framerate] : cases) {
        SCOPED_TRACE(setting.toString());
        defaults.set("framerate", setting);
        EXPECT_EQ(timer.getFramerate(), framerate);
    }

    for (int i = 0; i < 100 && frames == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_GT(frames, 0);
}

// The grid on a simulated clock, under a millisecond timer that wakes a
// little off: frames keep one period apart (a late one runs at once and the
// grid starts again from it), frames and the periods missed by late ones make
// up the time, and with frames on time the rate holds exactly over ten
// seconds, which a period rounded to whole milliseconds misses (16 or 17 ms
// for 60 a second: 625 or 588 frames).
TEST(FramePacing, FramesKeepTheirPeriodAndTheRateHoldsOnAverage)
{
    const struct {
        const char* name;
        int rate;
        double wakeError;    // seconds after the time asked for (negative: early)
        double frameSeconds; // what a frame takes
        int slowEvery;       // every n-th frame takes slowSeconds (0: none)
        double slowSeconds;
    } cases[] = {
        {"60 a second", 60, 0.0, 0.002, 0, 0},
        {"30 a second", 30, 0.0, 0.002, 0, 0},
        {"240 a second", 240, 0.0, 0.001, 0, 0},
        {"the timer wakes late", 60, 0.0009, 0.002, 0, 0},
        {"the timer wakes early", 60, -0.0009, 0.002, 0, 0},
        {"frames that take most of the period", 60, 0.0004, 0.015, 0, 0},
        {"a frame of 40 ms now and then", 60, 0.0, 0.002, 10, 0.04},
        {"every frame longer than the period", 60, 0.0, 0.025, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double period = 1.0 / c.rate, begin = 1000.0;
        FramePacing pacing;
        double now = begin;
        pacing.start(period, now);
        std::vector<std::pair<double, double>> frames; // start, length
        while (now < begin + 10.0) {
            now += pacing.millisecondsToNextFrame(now) / 1000.0 + c.wakeError;
            if (now < begin + 10.0 && pacing.frameDue(now)) {
                const bool slow = c.slowEvery > 0 && (frames.size() + 1) % size_t(c.slowEvery) == 0;
                frames.emplace_back(now, slow ? c.slowSeconds : c.frameSeconds);
                now += frames.back().second;
            }
        }
        const double longest = std::max(c.frameSeconds, c.slowSeconds);
        if (longest <= period) {
            EXPECT_EQ(pacing.framesMissed(), 0.0);
        }
        // The last frame's lateness is counted when the next one runs.
        EXPECT_NEAR(double(frames.size()) + pacing.framesMissed(), 10.0 * c.rate, 1.0 + longest / period);
        // A frame follows the one before by a period, or at once when that
        // one overran it; the timer's whole milliseconds and its error move
        // it by less than 2 ms.
        for (size_t i = 1; i < frames.size(); ++i) {
            const double gap = frames[i].first - frames[i - 1].first;
            ASSERT_NEAR(gap, std::max(period, frames[i - 1].second), 0.002) << "frame " << i;
        }
    }
}

// JUCE drains its whole message queue before it looks at a quit request, and
// posts the timer's message again while a frame runs over 300 ms: with frames
// that slow a quit used to wait for ever. The loop must end after the frame
// in which quitting was asked for. Each case in a process of its own: a quit
// ends the message loop for good.
TEST_F(FrameTimerTest, AQuitEndsTheLoopHoweverSlowTheFrames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, void (*)()> requests[] = {
        {"quit", [] { juce::JUCEApplicationBase::quit(); }},
        {"Ctrl+C",
         [] {
             platform::watchInterrupts();
             std::raise(SIGINT);
         }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                int frames = 0;
                FrameTimer timer(defaults, [&, ask = request] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(350));
                    if (++frames == 2)
                        ask();
                    if (frames == 6)
                        std::_Exit(1); // the loop went on
                });
                juce::MessageManager::getInstance()->runDispatchLoop();
                std::_Exit(frames == 2 ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A timer still observing would read the unusable value and say so; one
// still ticking would count frames.
TEST_F(FrameTimerTest, StopsListeningWhenGone)
{
    int frames = 0;
    {
        FrameTimer timer(defaults, [&] { ++frames; });
        for (int i = 0; i < 100 && frames == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_GT(frames, 0);
    }
    const int framesWhenGone = frames;
    deliverConsole();
    app_test::consoleTexts().clear();
    defaults.set("framerate", 0);
    EXPECT_EQ(deliverConsole(), std::vector<std::string>{});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(frames, framesWhenGone);
}

} // namespace
