/*
 * Checks the usage log through the file it leaves behind. Each test sets "sendUsageData", runs
 * setup() on a manager and registers events, then reads the log back line by line. The setting has
 * to be in place before setup(), because its value at that moment matters as well as its value at
 * each event.
 */
#include "Lumaweave/AnalyticsManager.h"

#include "AppTestSupport.h"

namespace {

class AnalyticsManagerTest : public app_test::SettingsTest {
protected:
    // A log that was never created reads as empty text and so counts as no lines.
    juce::StringArray recorded() const
    {
        juce::StringArray lines;
        lines.addLines(log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File log = folder.getFile().getChildFile("Lumaweave").getChildFile("UsageEvents.jsonl");
};

TEST_F(AnalyticsManagerTest, RecordsOnlyWhileUsageDataIsOnSinceSetup)
{
    struct Case {
        bool atSetup;
        bool atEvent;
        bool recorded;
    };
    const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.atSetup) + " " + std::to_string(c.atEvent));
        // The cases share one log, so lines left by an earlier case would be counted again.
        log.deleteFile();
        defaults.set("sendUsageData", c.atSetup);
        AnalyticsManager analytics(defaults, log);
        analytics.setup();
        // Changed after setup() so that the two moments are tested apart.
        defaults.set("sendUsageData", c.atEvent);
        analytics.registerLiveLaunch("11.0.12", "Suite");
        analytics.registerRenderer("OpenGL");
        EXPECT_EQ(recorded().size(), c.recorded ? 2 : 0);
    }
}

TEST_F(AnalyticsManagerTest, EachEventIsOneLineOfJsonWithItsProperties)
{
    defaults.set("sendUsageData", true);
    AnalyticsManager analytics(defaults, log);
    analytics.setup();
    analytics.registerLiveLaunch("11.0.12", "Suite");
    analytics.registerRenderer("OpenGL");
    // A line break written unescaped would split this event and make the count of three fail.
    analytics.registerLiveLaunch("12.1\nforged", "Su\"ite");

    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 3);
    const auto first = juce::JSON::parse(lines[0]);
    EXPECT_EQ(first["event"].toString(), "Live Launched");
    EXPECT_EQ(first["properties"]["Version"].toString(), "11.0.12");
    EXPECT_EQ(first["properties"]["Edition"].toString(), "Suite");
    EXPECT_TRUE(first["time"].toString().isNotEmpty());
    const auto second = juce::JSON::parse(lines[1]);
    EXPECT_EQ(second["event"].toString(), "Graphics Renderer");
    EXPECT_EQ(second["properties"]["Type"].toString(), "OpenGL");
    const auto third = juce::JSON::parse(lines[2]);
    EXPECT_EQ(third["properties"]["Version"].toString(), "12.1\nforged");
    EXPECT_EQ(third["properties"]["Edition"].toString(), "Su\"ite");
}

} // namespace
