// Runs under Xvfb (see CMakeLists.txt): every picture is checked with a
// screenshot taken by xwd, outside this process.
#include "platform/x11gl/DisplaySleepBlocker.h"
#include "platform/x11gl/GlChildWindow.h"
#include "platform/x11gl/WindowState.h"
#include "tests/support/SharedContextProbe.h"
#include "tests/support/XwdScreenshot.h"

#include "tests/support/X11TestTools.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using testing_support::Rgb8;
using testing_support::XwdScreenshot;

namespace {

// The JUCE window the GL child is put into; it paints red so that any part
// the child does not cover shows.
struct HostWindow : juce::Component {
    explicit HostWindow(int flags = 0)
    {
        setOpaque(true);
        setBounds(100, 100, 320, 240);
        addToDesktop(flags);
        setVisible(true);
    }
    ~HostWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::red); }
    void mouseDown(const juce::MouseEvent&) override { ++clicks; }

    unsigned long xWindow() const
    {
        return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(getPeer()->getNativeHandle()));
    }

    int clicks = 0;
};

class DisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x11_test::tolerateXErrors();
        gui = new juce::ScopedJuceInitialiser_GUI;
    }
    static void TearDownTestSuite()
    {
        delete gui;
        gui = nullptr;
    }

    static void pump(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    // Runs the message loop until `done` holds or about three seconds have passed.
    template <typename Condition>
    static bool pumpUntil(Condition done)
    {
        for (int i = 0; i < 150 && !done(); ++i)
            pump(20);
        return done();
    }

    // Takes screenshots for about three seconds until every point matches;
    // empty when everything matched.
    using Expected = testing_support::ScreenPoint;
    static std::string waitForScreen(std::initializer_list<Expected> points)
    {
        return testing_support::waitForScreen(points, tolerance, 30, [] { pump(100); });
    }

    // llvmpipe rounds 0.2 * 255 and 0.9 * 255 either way.
    static constexpr int tolerance = 2;

    static void clear(float r, float g, float b, int width, int height)
    {
        glViewport(0, 0, width, height);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static juce::ScopedJuceInitialiser_GUI* gui;
};
juce::ScopedJuceInitialiser_GUI* DisplayTest::gui = nullptr;

using GlChildWindowTest = DisplayTest;

TEST_F(GlChildWindowTest, ShowsWhatWasDrawnAndFollowsItsBounds)
{
    HostWindow host;
    pump(200);
    platform::GlChildWindow gl(host.xWindow(), host.getWidth(), host.getHeight());
    gl.setSwapInterval(0);
    clear(0.2f, 0.6f, 0.9f, 320, 240);
    gl.swapBuffers();

    const auto o = host.getScreenPosition();
    const Rgb8 blue{51, 153, 230};
    EXPECT_EQ(waitForScreen({{o.x + 1, o.y + 1, blue}, {o.x + 160, o.y + 120, blue}, {o.x + 318, o.y + 238, blue}}),
              "");

    // Shrunk to the top-left quarter: the rest of the window is JUCE's again.
    gl.setBounds(0, 0, 160, 120);
    gl.makeCurrent();
    clear(0.0f, 1.0f, 0.0f, 160, 120);
    gl.swapBuffers();
    EXPECT_EQ(waitForScreen({{o.x + 80, o.y + 60, {0, 255, 0}}, {o.x + 240, o.y + 180, {255, 0, 0}}}), "");

    // Grown again: the very next frame fills the whole new size.
    gl.setBounds(0, 0, 320, 240);
    clear(1.0f, 1.0f, 0.0f, 320, 240);
    gl.swapBuffers();
    EXPECT_EQ(waitForScreen({{o.x + 80, o.y + 60, {255, 255, 0}}, {o.x + 318, o.y + 238, {255, 255, 0}}}), "");
}

TEST_F(GlChildWindowTest, ContextIsOpenGl32CoreWithoutAlpha)
{
    HostWindow host;
    pump(100);
    platform::GlChildWindow gl(host.xWindow(), 64, 64);
    EXPECT_GE(epoxy_gl_version(), 32);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    GLint alphaBits = -1;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    EXPECT_EQ(alphaBits, 0);
}

// Pictures are uploaded on a worker whose context shares the window's.
TEST_F(GlChildWindowTest, AContextSharingTheWindowsOneFillsTexturesOnAnotherThread)
{
    HostWindow host;
    pump(100);
    platform::GlChildWindow gl(host.xWindow(), 64, 64);
    std::string error;
    EXPECT_EQ(testing_support::fillOnAnotherThread({200, 100, 50, 255}, error),
              (std::array<uint8_t, 4>{200, 100, 50, 255}))
        << error;
}

// A real pointer click on the GL picture must reach the JUCE component under it.
TEST_F(GlChildWindowTest, MouseClicksGoThroughToTheParent)
{
    HostWindow host;
    pump(200);
    platform::GlChildWindow gl(host.xWindow(), host.getWidth(), host.getHeight());
    pump(100);

    const auto centre = host.getScreenBounds().getCentre();
    ASSERT_TRUE(x11_test::click(centre.x, centre.y));
    EXPECT_TRUE(pumpUntil([&] { return host.clicks > 0; }));
}

TEST_F(GlChildWindowTest, RefusesAParentWindowThatDoesNotExist)
{
    EXPECT_THROW(platform::GlChildWindow(0x7ffff0, 64, 64), std::runtime_error);
    // The layer's X connection is still usable afterwards.
    HostWindow host;
    pump(100);
    EXPECT_NO_THROW(platform::GlChildWindow(host.xWindow(), 64, 64));
}

// The server's own screen saver would start after one idle second; while the
// blocker lives it does not.
TEST_F(GlChildWindowTest, DisplaySleepBlockerHoldsOffTheScreenSaver)
{
    x11_test::setScreenSaverTimeout(1);
    {
        platform::DisplaySleepBlocker blocker;
        ASSERT_TRUE(blocker.isActive());
        juce::Thread::sleep(2500);
        EXPECT_FALSE(x11_test::screenSaverOn());
    }
    juce::Thread::sleep(2500);
    EXPECT_TRUE(x11_test::screenSaverOn());
    x11_test::setScreenSaverTimeout(0);
}

// Needs a window manager: the suite starts openbox on the test's display once
// (a restarted one would find the last one's marks on the root window).
class WindowStateTest : public DisplayTest {
protected:
    static void SetUpTestSuite()
    {
        DisplayTest::SetUpTestSuite();
        windowManager = new juce::ChildProcess;
        if (windowManager->start("openbox --sm-disable", 0))
            managed = pumpUntil(x11_test::windowManagerRunning);
    }
    static void TearDownTestSuite()
    {
        windowManager->kill();
        delete windowManager;
        DisplayTest::TearDownTestSuite();
    }
    void SetUp() override { ASSERT_TRUE(managed) << "openbox did not start"; }

    static juce::ChildProcess* windowManager;
    static bool managed;
};
juce::ChildProcess* WindowStateTest::windowManager = nullptr;
bool WindowStateTest::managed = false;

TEST_F(WindowStateTest, AlwaysOnTopAndFullScreenReachTheWindowManager)
{
    HostWindow host(juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_TRUE(pumpUntil([&] { return host.isShowing() && host.getPeer() != nullptr; }));
    pump(300);
    const auto window = host.xWindow();

    EXPECT_TRUE(platform::WindowState::setAlwaysOnTop(window, true));
    EXPECT_TRUE(pumpUntil([&] { return platform::WindowState::isAlwaysOnTop(window); }));
    EXPECT_TRUE(platform::WindowState::setAlwaysOnTop(window, false));
    EXPECT_TRUE(pumpUntil([&] { return !platform::WindowState::isAlwaysOnTop(window); }));

    EXPECT_TRUE(platform::WindowState::setFullScreen(window, true));
    EXPECT_TRUE(pumpUntil([&] { return platform::WindowState::isFullScreen(window) && host.getWidth() == 1280; }))
        << "window is " << host.getWidth() << " wide";
    EXPECT_TRUE(platform::WindowState::setFullScreen(window, false));
    EXPECT_TRUE(pumpUntil([&] { return !platform::WindowState::isFullScreen(window) && host.getWidth() == 320; }));
}

TEST_F(WindowStateTest, TheBorderComesAndGoesOnTheSameWindow)
{
    HostWindow host(juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_TRUE(pumpUntil([&] { return host.isShowing() && host.getPeer() != nullptr; }));
    const auto window = host.xWindow();
    ASSERT_TRUE(pumpUntil([&] { return x11_test::frameTop(window) >= 0; })) << "the window is not managed";

    EXPECT_TRUE(platform::WindowState::setDecorated(window, false));
    EXPECT_TRUE(pumpUntil([&] { return x11_test::frameTop(window) == 0; })) << x11_test::frameTop(window);
    EXPECT_TRUE(platform::WindowState::setDecorated(window, true));
    EXPECT_TRUE(pumpUntil([&] { return x11_test::frameTop(window) > 0; }));
    EXPECT_TRUE(platform::WindowState::setDecorated(window, false));
    EXPECT_TRUE(pumpUntil([&] { return x11_test::frameTop(window) == 0; }));
    EXPECT_EQ(host.xWindow(), window);
}

TEST_F(WindowStateTest, AWindowThatDoesNotExistIsRefused)
{
    EXPECT_FALSE(platform::WindowState::setFullScreen(0x7ffff0, true));
    EXPECT_FALSE(platform::WindowState::setDecorated(0x7ffff0, true));
    EXPECT_FALSE(platform::WindowState::isFullScreen(0x7ffff0));
}

} // namespace
