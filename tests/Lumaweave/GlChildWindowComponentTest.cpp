// Runs under Xvfb; the picture is checked with xwd, outside this process.
#include "Lumaweave/GlChildWindowComponent.h"

#include "tests/support/X11TestTools.h"
#include "tests/support/XwdScreenshot.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using testing_support::Rgb8;
using testing_support::XwdScreenshot;

namespace {

// A red window with the GL component inside it, away from its corner.
struct OutputWindow : juce::Component {
    OutputWindow()
    {
        setOpaque(true);
        addAndMakeVisible(view);
        // The view covers x 20 to 219 and y 30 to 129 of the window, so the points (25, 35) and
        // (215, 125) checked below lie just inside opposite corners, while (10, 10) and (250, 200)
        // fall on the red around it.
        view.setBounds(20, 30, 200, 100);
        setBounds(100, 100, 320, 240);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::red); }

    GlChildWindowComponent view;
};

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Clears the view's drawable and presents it.
void present(GlChildWindowComponent& view, float r, float g, float b)
{
    ASSERT_TRUE(view.makeCurrent());
    const auto size = view.getDrawableBounds();
    // The drawable bounds are placed within the window, but GL counts from the drawable's own
    // corner, so only their size is used here.
    glViewport(0, 0, size.getWidth(), size.getHeight());
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    view.swapBuffers();
}

// Polls screenshots for up to three seconds; empty when every point matched.
std::string waitForScreen(std::initializer_list<std::pair<juce::Point<int>, Rgb8>> points)
{
    std::vector<testing_support::ScreenPoint> expected;
    for (const auto& [p, colour] : points)
        expected.push_back({p.x, p.y, colour});
    // Thirty looks with 100 ms between them make the three seconds. Pumping meanwhile lets the
    // window repaint its red, which happens on this same thread.
    return testing_support::waitForScreen(expected, 2, 30, [] { pump(100); });
}

TEST(GlChildWindowComponentTest, ContextFollowsTheComponentAndItsPeer)
{
    x11_test::tolerateXErrors();
    // Declared before the window, so JUCE shuts down only after the window is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    OutputWindow window;
    int created = 0, closing = 0;
    window.view.onContextCreated = [&] { ++created; };
    window.view.onContextClosing = [&] { ++closing; };
    EXPECT_FALSE(window.view.hasContext());

    window.addToDesktop(0);
    window.setVisible(true);
    for (int i = 0; i < 100 && !window.view.hasContext(); ++i)
        pump(10);
    ASSERT_TRUE(window.view.hasContext());
    EXPECT_EQ(created, 1);
    EXPECT_EQ(window.view.getDrawableBounds(), juce::Rectangle<int>(20, 30, 200, 100));

    const auto o = window.getScreenPosition();
    const Rgb8 red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    present(window.view, 0, 0, 1);
    EXPECT_EQ(waitForScreen({{o + juce::Point<int>(25, 35), blue},
                             {o + juce::Point<int>(215, 125), blue},
                             {o + juce::Point<int>(10, 10), red},
                             {o + juce::Point<int>(250, 200), red}}),
              "");

    // The view now spans x 120 to 219 and y 140 to 189. The point (25, 35), blue until now, must
    // turn red again.
    window.view.setBounds(120, 140, 100, 50);
    present(window.view, 0, 1, 0);
    EXPECT_EQ(waitForScreen({{o + juce::Point<int>(125, 145), green},
                             {o + juce::Point<int>(215, 185), green},
                             {o + juce::Point<int>(25, 35), red}}),
              "");

    // The counts below, one closing and two creations, also require that hiding and showing the
    // view keeps its context.
    window.view.setVisible(false);
    EXPECT_EQ(waitForScreen({{o + juce::Point<int>(125, 145), red}}), "");
    window.view.setVisible(true);

    // Nothing is pumped before the next check, so the context must be closed by the time this call
    // returns.
    window.removeFromDesktop();
    EXPECT_FALSE(window.view.hasContext());
    EXPECT_EQ(closing, 1);
    window.addToDesktop(0);
    for (int i = 0; i < 100 && !window.view.hasContext(); ++i)
        pump(10);
    EXPECT_TRUE(window.view.hasContext());
    EXPECT_EQ(created, 2);
}

} // namespace
