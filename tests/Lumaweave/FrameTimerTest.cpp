#include "Lumaweave/FrameTimer.h"

#include "AppTestSupport.h"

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
