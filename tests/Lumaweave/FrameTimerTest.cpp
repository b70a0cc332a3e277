#include "Lumaweave/FrameTimer.h"

#include "AppTestSupport.h"
#include "platform/desktop/InterruptSignal.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

class FrameTimerTest : public app_test::SettingsTest {};

TEST_F(FrameTimerTest, FollowsTheFramerateSettingWithinItsLimits)
{
    defaults.set("framerate", 50);
    int frames = 0;
    FrameTimer timer(defaults, [&] { ++frames; });
    EXPECT_EQ(timer.getIntervalMilliseconds(), 20);

    const std::pair<juce::var, int> cases[] = {{25, 40}, {0, 17}, {-3, 17}, {100000, 4}, {"x", 17}, {30, 33}};
    for (const auto& [setting, interval] : cases) {
        SCOPED_TRACE(setting.toString());
        defaults.set("framerate", setting);
        EXPECT_EQ(timer.getIntervalMilliseconds(), interval);
    }

    for (int i = 0; i < 100 && frames == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_GT(frames, 0);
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

TEST_F(FrameTimerTest, StopsListeningWhenGone)
{
    {
        FrameTimer timer(defaults, [] {});
    }
    defaults.set("framerate", 24); // would reach a destroyed timer
    SUCCEED();
}

} // namespace
