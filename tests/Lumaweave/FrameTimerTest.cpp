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
