// The whole shell in this process under Xvfb: start-up, frames, settings
// changed while it runs, Live's keys and the quit question. Each case runs
// in a process of its own (the bridge and the core are process-wide).
#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/NotificationCenter.h"
#include "foundation/LiveEngineBase.h"
#include "platform/x11gl/WindowState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLTexture.h"
#include "tests/Lumaweave/ShellFixture.h"
#include "tests/support/OtherGlContext.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using app_test::LiveSetPeer;
using testing_support::OscArg;

namespace {

using app_test::pump;

class AppShellTest : public app_test::ShellFixture {
protected:
    // Both sides of the master's buffer, which the core made on the output
    // window's context.
    testing_support::GlNames masterNames()
    {
        const auto state = kestrava::foundation::LiveEngineBase::getConnection()->getLiveState();
        const auto master = core().getEngine().findTrackBuffer(state->masterTrack->id);
        testing_support::GlNames names;
        for (const auto& side : {master->fromBuffer(), master->toBuffer()}) {
            names.framebuffers.push_back(static_cast<kestrava::lumaweave::OpenGLFbo&>(*side).getId());
            names.textures.push_back(
                static_cast<kestrava::lumaweave::OpenGLTexture&>(*side->getTexture()).getId());
        }
        return names;
    }
};

TEST_F(AppShellTest, StartsInOrderAndShowsTheMasterPicture)
{
    start();
    // The settings reached the core before the window existed.
    EXPECT_FALSE(core().useCustomRenderSize);
    EXPECT_EQ(core().drawWidth, 1920);
    ASSERT_TRUE(pumpUntil([&] { return console.contains("Lumaweave started."); }));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().usesOpenGLView, std::optional<bool>(true));
    EXPECT_EQ(view().getFramerate(), 60);
    EXPECT_EQ(window().getName(), "Lumaweave - Not Connected");

    ASSERT_TRUE(peer.handshake(false));
    ASSERT_TRUE(pumpUntil([&] { return ApplicationStateBindings::sharedInstance().getConnected(); }));
    EXPECT_EQ(window().getName(), "Lumaweave - Connected");
    EXPECT_EQ(waitForScreen({{inView(5, 5), orange}, {inView(view().getWidth() - 5, view().getHeight() - 5), orange}}),
              "");
    EXPECT_GT(ApplicationStateBindings::sharedInstance().getFps(), 0.0f);

    // A resized window gets a target of its new size at the next frame.
    window().setSize(400, 300);
    EXPECT_EQ(waitForScreen({{inView(395, 295), orange}, {inView(5, 5), orange}}), "");
}

// The output window's frames come at the "framerate" setting: never more
// than its rate, and with the periods the pacing let pass because frames ran
// late (a loaded machine's) they make up the time, so neither free-running
// nor one frame in two passes, however loaded the machine. That the pacing
// itself keeps the period and the rate exactly is FramePacing's test.
TEST_F(AppShellTest, TheOutputWindowKeepsTheFrameRate)
{
    start();
    ASSERT_TRUE(peer.handshake(false));
    window().setSize(320, 240); // small: this is about pacing, not fill rate
    ASSERT_EQ(waitForScreen({{inView(5, 5), orange}}), "");
    for (const int rate : {60, 30}) {
        SCOPED_TRACE(rate);
        defaults().set("framerate", rate);
        pump(500);
        // The window runs from just after one frame to just after another, so
        // that the pacing has counted what the frames in it missed.
        int64_t seen = core().getEngine().getFrameNumber();
        const auto nextFrame = [&] {
            while (core().getEngine().getFrameNumber() == seen)
                pump(1);
            seen = core().getEngine().getFrameNumber();
            return std::chrono::steady_clock::now();
        };
        auto last = nextFrame();
        const auto begin = last;
        const int64_t firstFrame = seen;
        const double missedBefore = view().getFramesMissed();
        std::vector<double> gaps;
        for (int said = 0; std::chrono::duration<double>(last - begin).count() < 4.0;) {
            // The surface keeps saying it is there, as Live's does; a silent
            // one would stop the set after a while.
            if (std::chrono::duration<double>(last - begin).count() >= said) {
                peer.surfaceSays({OscArg::string("version"), OscArg::string("2.2.3")});
                ++said;
            }
            const auto now = nextFrame();
            gaps.push_back(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        const double periods = std::chrono::duration<double>(last - begin).count() * rate;
        const double frames = double(seen - firstFrame), missed = view().getFramesMissed() - missedBefore;
        EXPECT_LE(frames, periods + 1.0);
        // The frames at the window's edges may owe what they took.
        const double edges = (gaps.front() + gaps.back()) * rate;
        EXPECT_NEAR(frames + missed, periods, 1.0 + edges) << frames << " frames, " << missed << " missed";
    }
}

TEST_F(AppShellTest, SettingsTakeEffectWhileItRuns)
{
    start();
    ASSERT_TRUE(peer.handshake(false));
    ASSERT_EQ(waitForScreen({{inView(view().getWidth() / 2, 3), orange}}), "");

    // A custom render size of 2:1 is fitted into the window with bars above and below.
    defaults().set("drawWidth", 64);
    defaults().set("drawHeight", 32);
    defaults().set("sameAsWindow", false);
    EXPECT_TRUE(core().useCustomRenderSize);
    EXPECT_EQ(core().drawWidth, 64);
    const int barHeight = (view().getHeight() - view().getWidth() / 2) / 2;
    ASSERT_GT(barHeight, 10);
    EXPECT_EQ(waitForScreen({{inView(view().getWidth() / 2, barHeight / 2), black},
                             {inView(view().getWidth() / 2, view().getHeight() / 2), orange}}),
              "");

    // A size below 20 is kept as set (the core then draws nothing), one too
    // large is clamped, rates that mean nothing fall back, and frames go on.
    struct Case {
        const char* key;
        juce::var value;
    };
    const Case unusable[] = {{"drawWidth", 0}, {"drawHeight", 100000}, {"framerate", 0}, {"framerate", -5},
                             {"defaultBlendMode", 99}, {"defaultStretchMode", "Fill"}, {"framerate", "fast"}};
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.key);
        defaults().set(c.key, c.value);
        pump(50);
    }
    EXPECT_EQ(core().drawWidth, 0);
    EXPECT_EQ(core().drawHeight, 8192);
    EXPECT_EQ(view().getFramerate(), 60);

    // The frame rate changes at once: frames are counted from the change. (A
    // loaded machine may draw fewer frames, never more; one that fell due
    // early in the window may be followed by one on time.) The statistics
    // cover the last second and are published every half second, so they
    // follow within about 1.6 s, later when frames are late.
    defaults().set("sameAsWindow", true);
    const int64_t before = core().getEngine().getFrameNumber();
    defaults().set("framerate", 10);
    EXPECT_EQ(view().getFramerate(), 10);
    pump(1500);
    const int64_t frames = core().getEngine().getFrameNumber() - before;
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 16);
    EXPECT_TRUE(pumpUntil([] {
        const float fps = ApplicationStateBindings::sharedInstance().getFps();
        return fps > 0.0f && fps < 13.0f;
    }))
        << ApplicationStateBindings::sharedInstance().getFps();

    // The network address re-points the link: the surface here is told goodbye
    // and hears no registration until networking is off again.
    const auto shutdowns = peer.count("/kestrava/shutdown");
    defaults().set("networkAddress", "127.0.0.2");
    defaults().set("networkingEnabled", true);
    EXPECT_TRUE(pumpUntil([&] { return peer.count("/kestrava/shutdown") > shutdowns; }));
    pump(300);
    peer.peer().clear();
    pump(1500);
    EXPECT_EQ(peer.count("/kestrava/register"), 0u);
    EXPECT_TRUE(window().getName().endsWith("onnected to 127.0.0.2")) << window().getName();
    defaults().set("networkAddress", "");
    ApplicationStateBindings::sharedInstance().setConnected(false); // the title follows connection changes only
    EXPECT_EQ(window().getName(), "Lumaweave - Not Connected to invalid address");
    defaults().set("networkingEnabled", false);
    EXPECT_TRUE(peer.waitForRegister(5.0).has_value());
}

TEST_F(AppShellTest, SpaceKeysReachLiveAndOthersTheApplication)
{
    defaults().set("sendUsageData", true);
    start();
    // Usage data is on: the renderer the window chose was recorded, here only.
    const auto events = AnalyticsManager::standardEventLog();
    EXPECT_TRUE(events.getFullPathName().startsWith(home.getFullPathName()));
    EXPECT_TRUE(events.loadFileAsString().contains("\"Graphics Renderer\"")) << events.loadFileAsString();
    EXPECT_TRUE(events.loadFileAsString().contains("\"OpenGL\""));
    // Live's launch, as the setup assistant reports it, is recorded as read.
    core().liveLaunched("11.0.12", "Suite");
    EXPECT_TRUE(events.loadFileAsString().contains("\"Version\": \"11.0.12\"")) << events.loadFileAsString();
    EXPECT_TRUE(events.loadFileAsString().contains("\"Edition\": \"Suite\""));

    ASSERT_TRUE(peer.waitForRegister().has_value());
    view().keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    view().keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' '));
    ASSERT_TRUE(pumpUntil([&] { return peer.count("/kestrava/keyevent") == 2; }));
    std::vector<std::string> names;
    for (const auto& m : peer.peer().messages())
        if (m.address == "/kestrava/keyevent")
            names.push_back(m.args.at(0).s);
    EXPECT_EQ(names, (std::vector<std::string>{"space", "shift-space"}));

    // Ctrl+Q is not Live's: it goes on through the window to the application.
    const juce::KeyPress quit('q', juce::ModifierKeys::commandModifier, 0);
    EXPECT_FALSE(view().keyPressed(quit));
    EXPECT_TRUE(window().keyPressed(quit));
    EXPECT_EQ(quitRequests, 1);
    pump(100);
    EXPECT_EQ(peer.count("/kestrava/keyevent"), 2u);
}

TEST_F(AppShellTest, TheCursorHidesAfterAPauseOverThePicture)
{
    start();
    const auto p = inView(60, 60);
    ASSERT_TRUE(x11_test::movePointer(p.x, p.y));
    pump(200);
    x11_test::movePointer(p.x + 10, p.y + 10);
    pump(500);
    EXPECT_TRUE(view().getMouseCursor() == juce::MouseCursor::NormalCursor);
    pump(3300);
    EXPECT_TRUE(view().getMouseCursor() == juce::MouseCursor::NoCursor);
    x11_test::movePointer(p.x + 20, p.y + 20);
    pump(300);
    EXPECT_TRUE(view().getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F(AppShellTest, TheWindowFollowsItsSettingsUnderAWindowManager)
{
    juce::ChildProcess windowManager;
    ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
    ASSERT_TRUE(pumpUntil(x11_test::windowManagerRunning)) << "openbox did not start";
    start();
    const auto xWindow = window().nativeWindow();
    ASSERT_TRUE(pumpUntil([&] { return x11_test::frameTop(xWindow) > 0; })) << "not managed with a border";

    defaults().set("windowBorder", false);
    EXPECT_TRUE(pumpUntil([&] { return x11_test::frameTop(xWindow) == 0; }));
    defaults().set("alwaysOnTop", true);
    EXPECT_TRUE(pumpUntil([&] { return platform::WindowState::isAlwaysOnTop(xWindow); }));
    defaults().set("alwaysOnTop", false);
    EXPECT_TRUE(pumpUntil([&] { return !platform::WindowState::isAlwaysOnTop(xWindow); }));

    // A double click in the picture toggles full screen, and back.
    const auto p = inView(40, 40);
    x11_test::click(p.x, p.y);
    x11_test::click(p.x, p.y);
    EXPECT_TRUE(pumpUntil([&] { return platform::WindowState::isFullScreen(xWindow); }));
    pump(500); // past the double-click time
    const auto q = inView(40, 40);
    x11_test::click(q.x, q.y);
    x11_test::click(q.x, q.y);
    EXPECT_TRUE(pumpUntil([&] { return !platform::WindowState::isFullScreen(xWindow); }));
    EXPECT_EQ(window().nativeWindow(), xWindow);
    windowManager.kill();
}

TEST_F(AppShellTest, QuittingWhileLivePlaysAsksFirst)
{
    start();
    // Nothing plays: no question.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(box.asked, 0);

    ASSERT_TRUE(peer.handshake(true));
    ASSERT_TRUE(pumpUntil([&] { return bridge().isLivePlaying(); }));
    box.answer = false;
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_EQ(box.asked, 1);
    box.answer = true;
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(box.asked, 2);

    // Closing the window asks too; "Cancel" keeps it open.
    box.answer = false;
    window().closeButtonPressed();
    EXPECT_EQ(box.asked, 3);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(quitRequests, 0);
    // "OK" closes it, and the last window closed ends the application
    // without asking again: the window is no longer visible.
    box.answer = true;
    window().closeButtonPressed();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_EQ(box.asked, 4);

    // The output window comes back from the menu.
    delegate->openOutputWindow();
    EXPECT_TRUE(window().isVisible());
}

TEST_F(AppShellTest, ErrorsAskForTheControlPanelAndQuitEndsTheCoreOnce)
{
    start();
    int requests = 0;
    NotificationCenter::defaultCenter().addObserver(controlWindowShouldBecomeVisible, [&] { ++requests; });
    using kestrava::foundation::Console;
    using kestrava::foundation::ConsoleMessage;
    Console::write(ConsoleMessage(kestrava::foundation::ConsoleWarning, "just a warning"));
    Console::write(ConsoleMessage(kestrava::foundation::ConsoleError, "a real error"));
    ASSERT_TRUE(pumpUntil([&] { return console.contains("a real error"); }));
    EXPECT_EQ(requests, 1);

    ASSERT_TRUE(peer.waitForRegister().has_value());
    pump(200);
    const auto shutdowns = peer.count("/kestrava/shutdown"); // the settings re-pointed the link
    bridge().quit();
    EXPECT_EQ(bridge().getApp(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return peer.count("/kestrava/shutdown") == shutdowns + 1; }));
    bridge().quit();
    pump(200); // frames go on without a core
    EXPECT_EQ(peer.count("/kestrava/shutdown"), shutdowns + 1);
    EXPECT_FALSE(bridge().keyDown(juce::KeyPress('a')));
}

// Quit destroys the core with the output window's context current, whatever
// context is current when it is asked to.
TEST_F(AppShellTest, QuitDestroysTheCoreOnTheOutputWindowsContext)
{
    start();
    ASSERT_TRUE(peer.handshake(false));
    ASSERT_EQ(waitForScreen({{inView(5, 5), orange}}), "");
    const auto names = masterNames();
    testing_support::OtherGlContext other(names);
    ASSERT_TRUE(other.covers(names));
    bridge().quit();
    EXPECT_EQ(bridge().getApp(), nullptr);
    other.makeCurrent();
    other.expectUntouched();
    ASSERT_TRUE(view().makeCurrentWithoutWindow());
    EXPECT_EQ(names.existing(), 0u);
}

// Once the output window's context is gone, the core's GL objects went with
// it: quit then touches no context, the one current included.
TEST_F(AppShellTest, AfterTheOutputContextWentQuitTouchesNoOtherContext)
{
    start();
    ASSERT_TRUE(peer.handshake(false));
    ASSERT_EQ(waitForScreen({{inView(5, 5), orange}}), "");
    const auto names = masterNames();
    delegate.reset(); // the windows, and with the output window its context
    testing_support::OtherGlContext other(names);
    ASSERT_TRUE(other.covers(names));
    bridge().quit();
    EXPECT_EQ(bridge().getApp(), nullptr);
    other.expectUntouched();
}

} // namespace
