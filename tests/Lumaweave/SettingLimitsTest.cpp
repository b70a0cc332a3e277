/*
 * Stores integer settings, usable and not, and checks the number that comes out for the rest of
 * the program. A read tries the stored value first, then the registered default, then the built-in
 * one, and clamps some excessive numbers instead of passing them over. Replaced values are
 * reported on the console, which the tests collect after the reads. The last test follows the same
 * rules through the settings manager to a recording core, both when it is attached and when a
 * setting changes later.
 */
#include "Lumaweave/SettingLimits.h"

#include "AppTestSupport.h"
#include "Lumaweave/UserDefaultsManager.h"

#include <gmock/gmock.h>

namespace {

class SettingLimitsTest : public app_test::SettingsTest {};

// Registered defaults differ from the built-in fallbacks, to tell them apart.
TEST_F(SettingLimitsTest, BadValuesAreClampedOrFallBack)
{
    juce::NamedValueSet registered;
    registered.set("framerate", 30);
    registered.set("drawWidth", 1280);
    registered.set("drawHeight", 720);
    registered.set("defaultBlendMode", 19);
    registered.set("defaultStretchMode", 2);
    defaults.registerDefaults(registered);

    struct Case {
        const IntegerSetting& setting;
        juce::var stored;
        int expected;
    };
    // What happens to a bad value depends on the setting and on its form. The number 100000 is
    // clamped to 240 or 8192, but digits in a text too long for an int give the registered
    // default, 1280 for the width. Modes are not clamped: blend mode 28 gives 19, not 27. Draw
    // sizes keep zero and negative numbers as stored, unlike the framerate, and the text "29.97"
    // loses its fraction.
    const Case cases[] = {
        {SettingLimits::framerate, 60, 60},
        {SettingLimits::framerate, 0, 30},
        {SettingLimits::framerate, -5, 30},
        {SettingLimits::framerate, 100000, 240},
        {SettingLimits::framerate, "fast", 30},
        {SettingLimits::framerate, "29.97", 29},
        {SettingLimits::drawWidth, 0, 0},
        {SettingLimits::drawWidth, 100000, 8192},
        {SettingLimits::drawWidth, 5, 5},
        {SettingLimits::drawWidth, 19, 19},
        {SettingLimits::drawWidth, 8192, 8192},
        {SettingLimits::drawWidth, "99999999999999999999", 1280},
        {SettingLimits::drawHeight, 100000, 8192},
        {SettingLimits::drawHeight, -1080, -1080},
        {SettingLimits::drawHeight, "-99999999999", 720},
        {SettingLimits::drawHeight, 1080, 1080},
        {SettingLimits::defaultBlendMode, 0, 0},
        {SettingLimits::defaultBlendMode, 27, 27},
        {SettingLimits::defaultBlendMode, 28, 19},
        {SettingLimits::defaultBlendMode, -1, 19},
        {SettingLimits::defaultBlendMode, "Screen", 19},
        {SettingLimits::defaultStretchMode, 3, 3},
        {SettingLimits::defaultStretchMode, 4, 2},
        {SettingLimits::defaultStretchMode, 100000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting.key) + " " + c.stored.toString().toStdString());
        defaults.set(c.setting.key, c.stored);
        EXPECT_EQ(SettingLimits::read(defaults, c.setting), c.expected);
    }
}

TEST_F(SettingLimitsTest, UnusableRegisteredDefaultsGiveWayToTheBuiltInOnes)
{
    juce::NamedValueSet registered;
    registered.set("framerate", 0);
    registered.set("drawWidth", "wide");
    registered.set("defaultBlendMode", 99);
    defaults.registerDefaults(registered);

    // This test stores nothing, so each read starts at the registered value, and 0, "wide" and 99
    // are all passed over.
    EXPECT_EQ(SettingLimits::read(defaults, SettingLimits::framerate), 60);
    EXPECT_EQ(SettingLimits::read(defaults, SettingLimits::drawWidth), 1920);
    EXPECT_EQ(SettingLimits::read(defaults, SettingLimits::drawHeight), 1080); // not registered at all
    EXPECT_EQ(SettingLimits::read(defaults, SettingLimits::defaultBlendMode), 0);
}

TEST_F(SettingLimitsTest, TheConsoleNamesTheSettingAndTheValueUsed)
{
    defaults.set("framerate", 0);
    SettingLimits::read(defaults, SettingLimits::framerate);
    // The message quotes the value, so 5000 digits show that it is shortened: the whole text must
    // stay under 120 characters.
    defaults.set("drawWidth", juce::String::repeatedString("9", 5000));
    SettingLimits::read(defaults, SettingLimits::drawWidth);
    // A usable value must add no message, hence two texts from three reads.
    defaults.set("drawHeight", 720);
    SettingLimits::read(defaults, SettingLimits::drawHeight);

    const auto texts = deliverConsole();
    // Fatal, because the lines below index both texts.
    ASSERT_EQ(texts.size(), 2u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "Setting \"framerate\" value \"0\" is not usable; using 60.");
    EXPECT_THAT(texts[1], testing::StartsWith("Setting \"drawWidth\" value \"9999"));
    EXPECT_LT(texts[1].size(), 120u);
}

// The settings manager hands the core the size the user set, so that a size
// below 20 x 20 draws nothing (with the core's warning), and never one too
// large to allocate.
TEST_F(SettingLimitsTest, TheCoreReceivesSmallSizesAsSetAndHugeOnesClamped)
{
    struct Core : EngineSettingsTarget {
        // Neither -1 is an expected result, so a setter that was not called shows up in the
        // checks.
        int width = -1, height = -1;
        void setMasterSyphonOutputEnabled(bool) override {}
        void setReturnTracksSyphonOutEnabled(bool) override {}
        void setLinkMasterFaderEnabled(bool) override {}
        void setUseCustomRenderSize(bool) override {}
        void setDrawWidth(int w) override { width = w; }
        void setDrawHeight(int h) override { height = h; }
        void setDefaultBlendMode(int) override {}
        void setDefaultStretchMode(int) override {}
        void setCrossfadeEqualPower(bool) override {}
        void setNetworkAddress(const std::string&) override {}
        void setAssetsSearchPath(const std::string&) override {}
    } core;
    writeDefaults("<key>drawWidth</key><integer>0</integer><key>drawHeight</key><integer>100000</integer>");
    UserDefaultsManager manager(defaults, resources);
    // Attaching the core must itself deliver the current sizes, as nothing is changed before the
    // first two checks. The core is declared before the manager and so outlives it.
    manager.addObservers(core);
    EXPECT_EQ(core.width, 0);
    EXPECT_EQ(core.height, 8192);

    // From here on, set alone has to reach the core, before it returns: no message loop runs ahead
    // of the checks.
    defaults.set("drawWidth", 100000);
    defaults.set("drawHeight", 12);
    EXPECT_EQ(core.width, 8192);
    EXPECT_EQ(core.height, 12);
    // Only the huge values are reported; the core warns of small ones itself.
    const auto texts = deliverConsole();
    EXPECT_THAT(texts, testing::Contains(testing::HasSubstr("\"drawWidth\" value \"100000\"")));
    EXPECT_THAT(texts, testing::Not(testing::Contains(testing::HasSubstr("value \"0\""))));
    EXPECT_THAT(texts, testing::Not(testing::Contains(testing::HasSubstr("value \"12\""))));
}

} // namespace
