// Runs under Xvfb (see CMakeLists.txt), with openbox. An event JUCE's reader
// left in Xlib's queue is made the way JUCE makes it: the window manager's
// close request arrives while a round trip runs on JUCE's connection.
#include "platform/x11gl/StrandedXEvents.h"
#include "tests/support/X11TestTools.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool pumpUntil(const std::function<bool()>& done, double seconds = 3.0)
{
    for (int waited = 0; waited < seconds * 1000 && !done(); waited += 20)
        pump(20);
    return done();
}

struct ClosableWindow : juce::Component {
    ClosableWindow()
    {
        setOpaque(true);
        setBounds(100, 100, 200, 100);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar |
                     juce::ComponentPeer::windowHasCloseButton);
        setVisible(true);
    }
    ~ClosableWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }
    void userTriedToCloseWindow() override { ++closeRequests; }
    unsigned long xWindow() const
    {
        return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(getPeer()->getNativeHandle()));
    }
    int closeRequests = 0;
};

class StrandedXEventsTest : public ::testing::Test {
protected:
    // The window manager runs before JUCE connects: JUCE learns the close
    // request's atoms only if they exist by then, as on a desktop.
    void SetUp() override
    {
        x11_test::tolerateXErrors();
        ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
        for (int i = 0; i < 100 && !x11_test::windowManagerRunning(); ++i)
            juce::Thread::sleep(50);
        ASSERT_TRUE(x11_test::windowManagerRunning()) << "openbox did not start";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        gui.reset();
        windowManager.kill();
    }

    juce::ChildProcess windowManager;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(StrandedXEventsTest, AnEventLeftInXlibsQueueArrivesAtTheNextLook)
{
    ClosableWindow window;
    // openbox may still be reading its menus (seconds on a loaded machine).
    ASSERT_TRUE(pumpUntil([&] { return x11_test::windowViewable(window.xWindow()); }, 10.0));
    // Past the first paint and the window manager's first words, any of which
    // would wake the reader.
    pump(700);
    const auto strand = [&] {
        ASSERT_TRUE(x11_test::closeWindow(window.xWindow()));
        x11_test::roundTripOnJuceConnection();
    };

    // The fault itself: without the watch the request waits for another event.
    strand();
    pump(500);
    EXPECT_EQ(window.closeRequests, 0) << "JUCE's reader takes the queue itself now: the watch can go";

    {
        platform::StrandedXEvents watch;
        EXPECT_TRUE(pumpUntil([&] { return window.closeRequests == 1; }));
        strand();
        EXPECT_TRUE(pumpUntil([&] { return window.closeRequests == 2; }));
        EXPECT_GE(watch.rescues(), 2);
    }
}

} // namespace
