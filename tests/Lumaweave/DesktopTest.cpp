// The shell as a user meets it on a Linux desktop: under a real window
// manager (openbox), looked at as the window manager sees it (what it
// manages, what is mapped, the stacking order, the titles) and closed as its
// close buttons close windows. Each case runs in a process of its own.
#include "Lumaweave/ControlPanelWindowController.h"
#include "Lumaweave/PreferencesController.h"
#include "platform/x11gl/WindowState.h"
#include "tests/Lumaweave/ShellFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using app_test::pump;

unsigned long nativeWindowOf(const juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : 0;
}

class DesktopTest : public app_test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
        ASSERT_TRUE(pumpUntil(x11_test::windowManagerRunning)) << "openbox did not start";
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        windowManager.kill();
    }

    static bool managed(unsigned long window)
    {
        const auto windows = x11_test::managedWindows();
        return window != 0 && std::find(windows.begin(), windows.end(), window) != windows.end();
    }
    // Shown as the user sees it: the window manager manages it and it is mapped.
    static bool onScreen(const juce::Component& c)
    {
        const auto window = nativeWindowOf(c);
        return managed(window) && x11_test::windowViewable(window);
    }
    static bool offScreen(const juce::Component& c)
    {
        const auto window = nativeWindowOf(c);
        return !managed(window) && !x11_test::windowViewable(window);
    }
    // The window manager's close button, pressed once: shown before, gone after.
    void closeAsTheUserDoes(juce::Component& c, const char* name)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(pumpUntil([&] { return onScreen(c); })) << "not on the screen";
        ASSERT_TRUE(x11_test::closeWindow(nativeWindowOf(c)));
        EXPECT_TRUE(pumpUntil([&] { return !c.isVisible() && offScreen(c); })) << "still on the screen";
    }

    // Runs the menu item of that title as the application menu does.
    void chooseMenuItem(const juce::String& title)
    {
        const auto menu = delegate->getMenuForIndex(0, "Lumaweave");
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == title) {
                delegate->menuItemSelected(it.getItem().itemID, 0);
                return;
            }
        ADD_FAILURE() << "no menu item " << title;
    }

    ControlPanelWindowController& panel() { return *delegate->getControlPanel(); }
    juce::DocumentWindow& assistant() { return core().getInstaller(); }

    juce::ChildProcess windowManager;
};

TEST_F(DesktopTest, AtLaunchOnlyTheOutputWindowIsShownAndEachCloseButtonClosesAtTheFirstClick)
{
    start();
    const auto output = window().nativeWindow();
    ASSERT_TRUE(pumpUntil([&] { return onScreen(window()); }));
    // Long enough for every window built at launch to have been mapped, had
    // it been.
    pump(1500);
    EXPECT_EQ(x11_test::managedWindows(), std::vector<unsigned long>{output});
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i) {
        const auto* c = juce::Desktop::getInstance().getComponent(i);
        if (nativeWindowOf(*c) != output) {
            EXPECT_FALSE(x11_test::windowViewable(nativeWindowOf(*c))) << c->getName();
        }
    }
    EXPECT_TRUE(offScreen(panel().getWindow()));
    EXPECT_TRUE(offScreen(assistant()));

    // Each window beside the output window, once opened, closes with its
    // close button; the output window stays, and so does the application.
    chooseMenuItem("Control Panel");
    closeAsTheUserDoes(panel().getWindow(), "control panel");
    chooseMenuItem("Run Setup...");
    ASSERT_TRUE(pumpUntil([&] { return onScreen(assistant()); }));
    EXPECT_EQ(x11_test::windowTitle(nativeWindowOf(assistant())), "Lumaweave Setup");
    closeAsTheUserDoes(assistant(), "setup assistant");
    chooseMenuItem("Preferences...");
    closeAsTheUserDoes(*delegate->getPreferencesController()->getWindow(), "preferences");
    EXPECT_TRUE(onScreen(window()));
    EXPECT_EQ(quitRequests, 0);
}

TEST_F(DesktopTest, ClosingTheOutputWindowQuitsOnlyWhenNoOtherWindowIsOpen)
{
    start();
    chooseMenuItem("Control Panel");
    ASSERT_TRUE(pumpUntil([&] { return onScreen(panel().getWindow()); }));
    closeAsTheUserDoes(window(), "output window with the panel open");
    EXPECT_EQ(quitRequests, 0);
    EXPECT_TRUE(onScreen(panel().getWindow()));

    // The panel's menu brings the output window back.
    chooseMenuItem("Output Window");
    ASSERT_TRUE(pumpUntil([&] { return onScreen(window()); }));
    closeAsTheUserDoes(panel().getWindow(), "panel with the output window open");
    EXPECT_EQ(quitRequests, 0);

    // The last open window closed: the application ends.
    closeAsTheUserDoes(window(), "output window alone");
    EXPECT_EQ(quitRequests, 1);
}

// Windows opened from the control panel, which keeps above the others while
// the application is active, come up above it.
TEST_F(DesktopTest, WindowsOpenedFromTheControlPanelComeUpAboveIt)
{
    start();
    // The panel opens at the pointer: in the middle of the screen, where the
    // other windows open too.
    x11_test::movePointer(400, 300);
    chooseMenuItem("Control Panel");
    const auto panelWindow = nativeWindowOf(panel().getWindow());
    ASSERT_TRUE(pumpUntil([&] { return onScreen(panel().getWindow()); }));
    ASSERT_TRUE(pumpUntil([&] { return platform::WindowState::isAlwaysOnTop(panelWindow); }));

    chooseMenuItem("Preferences...");
    auto& preferences = *delegate->getPreferencesController()->getWindow();
    ASSERT_TRUE(pumpUntil([&] { return onScreen(preferences); }));
    EXPECT_TRUE(pumpUntil([&] {
        return x11_test::stackingPosition(nativeWindowOf(preferences)) > x11_test::stackingPosition(panelWindow);
    })) << "the preferences are below the panel";

    chooseMenuItem("Run Setup...");
    ASSERT_TRUE(pumpUntil([&] { return onScreen(assistant()); }));
    EXPECT_TRUE(pumpUntil([&] {
        return x11_test::stackingPosition(nativeWindowOf(assistant())) > x11_test::stackingPosition(panelWindow);
    })) << "the assistant is below the panel";
}

// An alert centred on a window at the screen's right edge stays on the screen.
TEST_F(DesktopTest, AnAlertNextToTheScreensEdgeStaysOnTheScreen)
{
    start();
    ASSERT_TRUE(pumpUntil([&] { return onScreen(window()); }));
    window().setBounds(900, 100, 640, 400);
    pump(300);
    delegate->showAlert("Could not open the Manual", "No application could open \"x\".");
    juce::Component* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
                alert = c;
        return alert != nullptr && x11_test::windowViewable(nativeWindowOf(*alert));
    }));
    const auto area = x11_test::windowArea(nativeWindowOf(*alert));
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    EXPECT_TRUE(screen.contains(juce::Rectangle<int>(area.x, area.y, area.width, area.height)))
        << area.x << "," << area.y << " " << area.width << "x" << area.height;
}

} // namespace
