#pragma once
// The whole shell in this process under Xvfb, for one test case per process
// (the bridge and the core are process-wide): a fresh user's settings, Live
// played by an OSC peer, the quit question answered by the test, and ways to
// drive the windows as a user does (real pointer clicks and key presses) and
// to look at what the screen shows.
#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/LumaweaveAppImpl.h"
#include "Lumaweave/LumaweaveDelegate.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "engine/Lumaweave.h"
#include "foundation/Console.h"
#include "tests/Lumaweave/LiveSetPeer.h"
#include "tests/support/X11TestTools.h"
#include "tests/support/XwdScreenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace app_test {

using testing_support::Rgb8;

inline void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

struct ScriptedMessageBox : MessageBoxSeam {
    bool answer = false;
    int asked = 0;
    bool askOkCancel(const juce::String&, const juce::String&) override
    {
        ++asked;
        return answer;
    }
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        x11_test::tolerateXErrors();
        // A fresh user: settings and usage data go to a folder of this test.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        kestrava::foundation::Console::addListener(
            [this](const kestrava::foundation::ConsoleMessage& m) { console.add(m.text); });
    }

    void start()
    {
        delegate = std::make_unique<LumaweaveDelegate>(defaults(), juce::File(LUMAWEAVE_RESOURCES_SOURCE));
        delegate->onQuitRequested = [this] { ++quitRequests; };
        beforeLaunch();
        delegate->applicationDidFinishLaunching();
        ApplicationStateBindings::sharedInstance().setMessageBox(&box);
    }
    // What a test sets on the delegate before it launches.
    virtual void beforeLaunch() {}

    void TearDown() override
    {
        if (delegate != nullptr) {
            delegate->applicationWillTerminate();
            delegate.reset();
        }
        home.deleteRecursively();
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    LumaweaveAppImpl& bridge() { return LumaweaveAppImpl::sharedInstance(); }
    Lumaweave& core() { return *bridge().getApp(); }
    LumaweaveWindow& window() { return *delegate->getMainWindowController()->getWindow(); }
    LumaweaveOpenGLView& view() { return window().getView(); }

    bool pumpUntil(const std::function<bool()>& condition, double seconds = 5.0)
    {
        return peer.waitUntil(condition, seconds);
    }

    // Polls screenshots for a few seconds; empty when every point matched.
    std::string waitForScreen(std::initializer_list<std::pair<juce::Point<int>, Rgb8>> points, int tolerance = 12)
    {
        std::vector<testing_support::ScreenPoint> expected;
        for (const auto& [p, colour] : points)
            expected.push_back({p.x, p.y, colour});
        return testing_support::waitForScreen(expected, tolerance, 40, [] { pump(100); });
    }

    juce::Point<int> inView(int x, int y) { return view().getScreenPosition() + juce::Point<int>(x, y); }

    // A real click of the first button in the middle of a shown component.
    static void clickOn(juce::Component& c)
    {
        // A click sent before the server shows the window where the toolkit
        // put it lands on whatever is there instead.
        if (auto* peer = c.getPeer()) {
            const auto window = reinterpret_cast<unsigned long>(peer->getNativeHandle());
            const auto shown = [&] {
                const auto area = x11_test::windowArea(window);
                return x11_test::windowViewable(window) &&
                       juce::Rectangle<int>(area.x, area.y, area.width, area.height) == peer->getBounds();
            };
            for (int waited = 0; waited < 2000 && !shown(); waited += 20)
                pump(20);
        }
        const auto centre = c.getScreenBounds().getCentre();
        x11_test::click(centre.x, centre.y);
        pump(150);
    }

    // Clicks once, then gives the application time to answer (a loaded
    // machine may take a while); false when `answered` did not come true.
    bool clickUntil(juce::Component& c, const std::function<bool()>& answered)
    {
        clickOn(c);
        return pumpUntil(answered);
    }

    // Real key presses into whatever has the keyboard focus: each character,
    // then Return when asked.
    static void typeText(const juce::String& text, bool thenReturn = true)
    {
        for (const auto c : text) {
            const juce::String name = c == '-' ? juce::String("minus") : c == '.' ? juce::String("period")
                                                                                  : juce::String::charToString(c);
            x11_test::typeKey(name.toRawUTF8());
            pump(20);
        }
        if (thenReturn)
            x11_test::typeKey("Return");
        // Every key is in JUCE's hands before the test looks at what it did:
        // a fixed wait was too short for a sanitizer's build.
        x11_test::roundTripOnJuceConnection();
        for (int waited = 0; waited < 500 && x11_test::juceEventsWaiting(); ++waited)
            pump(10);
        pump(150);
    }

    // Clicks into a field, selects what it shows and types over it. The keys
    // wait for the field to take the focus: the server sends them wherever
    // the focus is when they are typed.
    void typeInto(juce::Component& field, const juce::String& text)
    {
        if (!field.hasKeyboardFocus(true))
            clickOn(field);
        EXPECT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(true); })) << field.getComponentID().toStdString();
        x11_test::typeKey("a", true);
        x11_test::typeKey("BackSpace");
        pump(50);
        typeText(text);
    }

    // The shown component of that id anywhere under `root`, or null.
    template <typename T = juce::Component>
    static T* find(juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            if (auto* found = dynamic_cast<T*>(&root))
                return found;
        for (auto* child : root.getChildren())
            if (auto* found = find<T>(*child, id))
                return found;
        return nullptr;
    }

    juce::File home = juce::File::createTempFile("home");
    juce::ScopedJuceInitialiser_GUI gui;
    LiveSetPeer peer{[] { pump(10); }};
    std::unique_ptr<LumaweaveDelegate> delegate;
    ScriptedMessageBox box;
    int quitRequests = 0;
    juce::StringArray console;
    const Rgb8 orange{LiveSetPeer::orange[0], LiveSetPeer::orange[1], LiveSetPeer::orange[2]};
    const Rgb8 black{0, 0, 0};
};

} // namespace app_test
