// The control panel's arithmetic: typed numbers, the output-window fields,
// keeping the output window on the screens, opening the panel at the pointer.
#include "Lumaweave/PanelGeometry.h"
#include "Lumaweave/SettingLimits.h"

#include <gtest/gtest.h>

namespace {

using juce::Point;
using juce::Rectangle;

TEST(TypedNumberTest, NothingTypedIsTakenUnlessItIsAWholeNumberInForce)
{
    struct Case {
        const char* text;
        const IntegerSetting& setting;
        std::optional<int> expected;
    };
    // Text that is not a whole number gives nothing, and so does zero or a negative number for a
    // size: "-640" is refused, not raised to a minimum. Numbers above the range are clamped, even
    // with more digits than an int holds, so 100000 becomes 8192. Window positions may be zero or
    // negative and are clamped at both ends, to -30000 and 30000.
    const Case cases[] = {
        {"1280", SettingLimits::drawWidth, 1280},
        {" 720 ", SettingLimits::drawHeight, 720},
        {"", SettingLimits::drawWidth, std::nullopt},
        {"-", SettingLimits::drawWidth, std::nullopt},
        {"12a", SettingLimits::drawWidth, std::nullopt},
        {"1e3", SettingLimits::drawWidth, std::nullopt},
        {"12.5", SettingLimits::drawWidth, std::nullopt},
        {"--5", SettingLimits::drawWidth, std::nullopt},
        {"0", SettingLimits::drawWidth, std::nullopt},
        {"-640", SettingLimits::outputWindowWidth, std::nullopt},
        {"5", SettingLimits::drawWidth, 5},
        {"-20", SettingLimits::drawHeight, std::nullopt},
        {"100000", SettingLimits::drawWidth, 8192},
        {"99999999999999999999999", SettingLimits::outputWindowHeight, 16384},
        {"-99999999999999999999999", SettingLimits::outputWindowHeight, std::nullopt},
        {"-250", SettingLimits::windowPosition, -250},
        {"0", SettingLimits::windowPosition, 0},
        {"99999999999999999999999", SettingLimits::windowPosition, 30000},
        {"-99999999999999999999999", SettingLimits::windowPosition, -30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals also tells a refused text from one that was read as a number.
        EXPECT_EQ(SettingLimits::fromTypedText(c.text, c.setting), c.expected);
    }
}

TEST(PanelGeometryTest, FieldsMeasureTheTopFromThePrimaryScreen)
{
    // A primary screen that starts 200 pixels down the virtual desktop.
    const Rectangle<int> window(100, 480, 800, 600);
    // Only y is shifted: 480 on the virtual desktop less the primary screen's top of 200 gives
    // 280. The way back adds the 200 again.
    const auto fields = PanelGeometry::fieldsFromWindow(window, 200);
    EXPECT_EQ(fields.x, 100);
    EXPECT_EQ(fields.y, 280);
    EXPECT_EQ(fields.width, 800);
    EXPECT_EQ(fields.height, 600);
    EXPECT_EQ(PanelGeometry::windowFromFields(fields, 200), window);
    EXPECT_EQ(PanelGeometry::windowFromFields({0, 0, 640, 360}, 200), Rectangle<int>(0, 200, 640, 360));
}

TEST(PanelGeometryTest, TheOutputWindowStaysOnTheScreens)
{
    // Two screens side by side, the second lower and smaller.
    const std::vector<Rectangle<int>> screens{{0, 0, 1920, 1080}, {1920, 200, 1280, 720}};
    struct Case {
        const char* name;
        Rectangle<int> wanted;
        Rectangle<int> expected;
    };
    // A window that still shows 48 pixels each way (1920 - 1872 and 1080 - 1032) is left alone.
    // One that is out of sight moves just far enough to fit: the second screen ends at x 3200, so
    // a width of 800 gives x 2400, and it ends at y 920, so a height of 300 gives y 620. The
    // oversized window is cut to 3200 x 1080, the rectangle around both screens.
    const Case cases[] = {
        {"on the first", {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"across both", {1500, 300, 800, 600}, {1500, 300, 800, 600}},
        {"mostly off, a grip left", {1872, 1032, 800, 600}, {1872, 1032, 800, 600}},
        {"off to the right", {9000, 300, 800, 600}, {2400, 300, 800, 600}},
        {"above every screen", {100, -5000, 800, 600}, {100, 0, 800, 600}},
        {"in the gap below the second", {2000, 950, 400, 300}, {2000, 620, 400, 300}},
        {"larger than everything", {0, 0, 16384, 16384}, {0, 0, 3200, 1080}},
        {"tiny and off", {-400, 10, 32, 32}, {0, 10, 32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PanelGeometry::keepOnScreens(c.wanted, screens), c.expected);
    }
    // With no screens to go by, the wanted rectangle comes back unchanged.
    EXPECT_EQ(PanelGeometry::keepOnScreens({9000, 9000, 10, 10}, {}), Rectangle<int>(9000, 9000, 10, 10));
}

TEST(PanelGeometryTest, ThePanelOpensAtThePointerAndStaysOnItsScreen)
{
    const Rectangle<int> screen(0, 0, 1920, 1080);
    const Point<int> panel(300, 400);
    struct Case {
        Point<int> pointer;
        Point<int> expected;
    };
    // The panel's top left corner goes to the pointer unless the panel would cross the right or
    // bottom edge. Then it is moved back to end at that edge: 1920 - 300 = 1620 across, 1080 - 400
    // = 680 down, each axis on its own.
    const Case cases[] = {
        {{500, 300}, {500, 300}},
        {{1870, 300}, {1620, 300}}, // 50 from the right edge
        {{500, 980}, {500, 680}},   // 100 above the bottom
        {{1919, 1079}, {1620, 680}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelGeometry::placeAtPointer(c.pointer, panel, screen), c.expected) << c.pointer.toString();
    // A second screen, and a panel taller than it: it starts at the screen's top.
    EXPECT_EQ(PanelGeometry::placeAtPointer({2000, 500}, {300, 900}, {1920, 200, 1280, 720}), Point<int>(2000, 200));
}

} // namespace
