// The page window's machinery: the next-needed-page rule, hiding after the
// last page, the layouts' geometry, dragging, and the look and feel's
// buttons and progress bar drawn into pictures.
#include "installer/InstallerLayouts.h"
#include "tests/installer/InstallerTestSupport.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has this; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace kestrava::foundation;
using installer_testing::pump;

namespace {

// A page with a fixed answer that counts how often it is asked and how often it appears or
// disappears, so the tests can tell a skipped page from one shown briefly.
struct CountingPage : InstallerComponent {
    explicit CountingPage(bool needed) : needed(needed) {}
    bool isNeeded() override
    {
        ++asked;
        return needed;
    }
    // The hook runs after the visibility has changed, so isVisible() already gives the new state
    // and selects the counter to raise.
    void visibilityChanged() override { (isVisible() ? shown : hidden)++; }
    bool needed;
    int asked = 0, shown = 0, hidden = 0;
};

// Bytes the allocator has handed out and not had back.
long long bytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers replace the allocator, so mallinfo2 would not see their allocations.
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    // Blocks in the heap plus those mapped separately, since large allocations are not part of
    // uordblks. Signed, so that a difference may also be negative.
    return (long long)(info.uordblks + info.hblkhd);
#endif
}

class InstallerWindowTest : public ::testing::Test {
protected:
    void SetUp() override { x11_test::tolerateXErrors(); }
    Application application{"Lumaweave 1.0"};
};

} // namespace

TEST_F(InstallerWindowTest, NextShowsTheFollowingNeededPageAndHidesAfterTheLast)
{
    InstallerWindow window;
    std::vector<std::shared_ptr<CountingPage>> pages;
    for (const bool needed : {false, true, false, true})
        pages.push_back(std::make_shared<CountingPage>(needed));
    // The window shares ownership with the test's own list, which keeps the counters readable
    // whatever the window does with its pages.
    for (auto& page : pages)
        window.addPage(page);
    EXPECT_EQ(pages[0]->mainComponent, &window.getMainComponent());
    EXPECT_FALSE(window.isVisible());
    EXPECT_THROW(window.showPage(4), std::out_of_range);

    window.showPage(0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pages[0]->asked, 0) << "the page being shown is not asked";
    EXPECT_EQ(pages[0]->shown, 1);
    EXPECT_EQ(pages[0]->getBounds(), juce::Rectangle<int>(0, 0, 576, 432));

    auto& host = window.getMainComponent();
    // The search starts after the current page: from 0 it asks page 1, which is needed, and stops
    // there.
    host.next();
    EXPECT_EQ(host.getCurrentPage(), 1);
    EXPECT_EQ(pages[0]->hidden, 1);
    EXPECT_EQ(pages[1]->shown, 1);
    EXPECT_EQ(pages[0]->asked, 0);
    // From 1 it asks page 2, gets no, and goes on to page 3.
    host.next();
    EXPECT_EQ(host.getCurrentPage(), 3);
    EXPECT_EQ(pages[2]->asked, 1);
    EXPECT_EQ(pages[2]->shown, 0) << "skipped pages are never shown";
    EXPECT_EQ(host.getNumChildComponents(), 1);

    // Nothing follows page 3, so the current page becomes -1 and the window hides.
    host.next();
    EXPECT_EQ(host.getCurrentPage(), -1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(host.nextNeededPage(), 1) << "from -1 the search starts at the first page";

    // A second run starts over and runs the show hooks again.
    window.showPage(0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pages[0]->shown, 2);
    // Unlike running past the last page, closing keeps the current page, here 0.
    host.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(host.getCurrentPage(), 0);
    window.showPage(0);
    window.closeButtonPressed();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(InstallerWindowTest, LayoutsPlaceTheirPartsFromThePageBounds)
{
    InstallerIconComponent icon("Title", "Text", "Continue");
    icon.setBounds(0, 0, 576, 432);
    // The tests reach the parts by child index: title 0, text 1, button 2, image 3. Adding
    // children in another order breaks these lookups, and those of the dragging test.
    juce::Component* image = icon.getChildComponent(3);
    EXPECT_EQ(image->getBounds(), juce::Rectangle<int>(72, 20, 432, 200));
    // The rows stack without gaps inside margins of 72 at the sides and 20 at top and bottom: 20 +
    // 200 = 220, + 64 = 284, + 64 = 348, + 64 = 412 = 432 - 20.
    EXPECT_EQ(icon.getChildComponent(0)->getBounds(), juce::Rectangle<int>(72, 220, 432, 64));
    EXPECT_EQ(icon.getChildComponent(1)->getBounds(), juce::Rectangle<int>(72, 284, 432, 64));
    const auto button = icon.getChildComponent(2)->getBounds();
    EXPECT_EQ(button.getY(), 348 + (64 - 22) / 2);
    EXPECT_EQ(button.getHeight(), 22);
    EXPECT_GE(button.getWidth(), 88);
    EXPECT_EQ(button.getCentreX(), 288);

    InstallerYesNoComponent yesNo("Demo Project", "Text", "project_icon.png");
    yesNo.setBounds(0, 0, 576, 432);
    const auto yes = yesNo.getChildComponent(2)->getBounds(), no = yesNo.getChildComponent(3)->getBounds();
    EXPECT_EQ(yes.getY(), 369);
    EXPECT_EQ(no.getX() - yes.getRight(), 20);
    EXPECT_EQ(yes.getWidth(), no.getWidth());
    // The pair is centred as a whole, so the middle between the outer edges is the page's middle,
    // 576 / 2, however wide the captions make the buttons.
    EXPECT_EQ((yes.getX() + no.getRight()) / 2, 288);

    InstallerActionComponent action("Working");
    action.setBounds(0, 0, 576, 432);
    // Area x 24..552, y 72..360; the label in its upper half less 20, the bar
    // centred in the lower half.
    EXPECT_EQ(action.getChildComponent(0)->getBounds(), juce::Rectangle<int>(44, 92, 488, 104));
    // The lower half runs from y 216 to 360 with its middle at 288: 288 - 8 / 2 = 284, and across
    // 288 - 150 / 2 = 213.
    EXPECT_EQ(action.getChildComponent(1)->getBounds(), juce::Rectangle<int>(213, 284, 150, 8));

    InstallerTextComponent text("Words");
    text.setBounds(0, 0, 576, 432);
    EXPECT_EQ(text.getChildComponent(0)->getBounds(), juce::Rectangle<int>(44, 20, 488, 392));

    InstallerVideoComponent video(juce::File(), "Caption");
    video.setBounds(0, 0, 576, 432);
    EXPECT_EQ(video.getChildComponent(0)->getBounds(), juce::Rectangle<int>(20, 20, 536, 39));
    // Caption and video share the height left by the margins: 39 + 353 = 392 = 432 - 2 * 20. An
    // empty file does not change the layout.
    EXPECT_EQ(video.getChildComponent(1)->getBounds(), juce::Rectangle<int>(20, 59, 536, 353));

    // Tiny pages clamp every size at zero.
    icon.setBounds(0, 0, 30, 30);
    for (int i = 0; i < icon.getNumChildComponents(); ++i)
        EXPECT_GE(icon.getChildComponent(i)->getHeight(), 0);
}

// Quitting within an action page's delay: its advance must go with the page,
// not stay in the timer queue and leak at exit (88 bytes a showing).
TEST_F(InstallerWindowTest, AnActionPageGoneBeforeItsAdvanceLeavesNothingBehind)
{
    // The inner block destroys the page before the pump, so the advance that showing it started is
    // still pending when the page goes.
    const auto showAndDrop = [] {
        {
            InstallerActionComponent page("Installing");
            page.setVisible(true);
        }
        pump(1); // its labels' change messages, long before an advance is due
    };
    showAndDrop(); // fonts and the timer thread, made once
    constexpr int times = 200;
    // Taken after the first showing, so that what is allocated once for the whole process does not
    // count as growth.
    const long long before = bytesInUse();
    for (int i = 0; i < times; ++i)
        showAndDrop();
    // The limit is 200 * 16 = 3200 bytes, which leaves room for allocator noise, while 88 bytes
    // lost at each showing would come to 17600.
    EXPECT_LT(bytesInUse() - before, times * 16);
}

TEST_F(InstallerWindowTest, DraggingMovesTheWindowExceptOnButtons)
{
    InstallerWindow window;
    auto page = std::make_shared<InstallerIconComponent>("Title", "Text", "Continue");
    window.addPage(page);
    window.showPage(0);
    pump(50);
    const auto start = window.getScreenPosition();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Hands made-up events straight to the window, so no real pointer has to move. The event's
    // component tells the window what was pressed, and the second event keeps the first one's
    // position as its mouse-down point, which makes the drag distance exactly `by`.
    const auto drag = [&](juce::Component& on, juce::Point<float> by) {
        const juce::Point<float> at{5, 5};
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down(source, at, {}, 1.0f, 0, 0, 0, 0, &on, &on, now, at, now, 1, false);
        const juce::MouseEvent moved(source, at + by, {}, 1.0f, 0, 0, 0, 0, &on, &on, now, at, now, 1, true);
        window.mouseDown(down);
        window.mouseDrag(moved);
    };
    // The button comes first because the window must not move, which leaves `start` valid for the
    // label's drag.
    drag(*page->getChildComponent(2), {40, 30});
    EXPECT_EQ(window.getScreenPosition(), start) << "a button never drags";
    drag(*page->getChildComponent(0), {40, 30});
    EXPECT_EQ(window.getScreenPosition(), start + juce::Point<int>(40, 30)) << "a label does";
}

TEST_F(InstallerWindowTest, ButtonsAndProgressBarDrawInTheirColours)
{
    InstallerLookAndFeel lookAndFeel;
    juce::TextButton button("OK");
    button.setBounds(0, 0, 100, 22);
    struct ButtonCase {
        bool down;
        juce::Colour face;
    };
    for (const ButtonCase& c : {ButtonCase{false, {255, 255, 255}}, ButtonCase{true, {245, 245, 245}}}) {
        juce::Image picture(juce::Image::ARGB, 100, 22, true);
        juce::Graphics g(picture);
        // Red is passed as the background colour on purpose: the face must come out white or light
        // grey all the same.
        lookAndFeel.drawButtonBackground(g, button, juce::Colours::red, true, c.down);
        EXPECT_EQ(picture.getPixelAt(50, 11), c.face) << c.down;
        // The top row is the border, which keeps its grey whether or not the button is pressed.
        EXPECT_EQ(picture.getPixelAt(50, 0), juce::Colour(215, 215, 215)) << c.down;
    }

    // The bar holds a reference to this variable, so it is declared first and outlives the bar. A
    // negative progress means one of unknown length.
    double progress = -1.0;
    juce::ProgressBar bar(progress);
    bar.setLookAndFeel(&lookAndFeel);
    bar.setBounds(0, 0, 150, 8);
    juce::Image picture(juce::Image::ARGB, 150, 8, true);
    juce::Graphics g(picture);
    lookAndFeel.drawProgressBar(g, bar, 150, 8, -1.0, "hidden text");
    // Every inner pixel lies between the two blues.
    const juce::Colour b = InstallerLookAndFeel::progressBackgroundColour,
                       f = InstallerLookAndFeel::progressForegroundColour;
    // Samples the middle row every 7 pixels from 8 to 141, keeping clear of the bar's ends.
    for (int x = 8; x < 142; x += 7) {
        const juce::Colour c = picture.getPixelAt(x, 4);
        // One step of slack allows for rounding when the two blues are blended.
        EXPECT_GE(c.getRed(), b.getRed() - 1) << x;
        EXPECT_LE(c.getRed(), f.getRed() + 1) << x;
        EXPECT_GE(c.getBlue(), b.getBlue() - 1) << x;
        EXPECT_EQ(c.getAlpha(), 255) << x;
    }
    // Detaches the bar so that no component still uses lookAndFeel when it is destroyed.
    bar.setLookAndFeel(nullptr);
}
