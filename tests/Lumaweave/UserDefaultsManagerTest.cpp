/*
 * Runs UserDefaultsManager between the settings and a core that only records, to check what
 * reaches the engine, in which form and in which order. Most tests write a defaults list, build
 * the manager on it and call addObservers, which delivers the engine settings at once; after that,
 * setting or removing an engine setting leads to another write. The recorder keeps the writes as
 * text, so a test can compare the whole sequence or just the latest value of one name. The last
 * test uses no manager and checks the shipped list itself.
 */
#include "Lumaweave/UserDefaultsManager.h"

#include "AppTestSupport.h"
#include "Lumaweave/SettingLimits.h"

#include <gmock/gmock.h>

namespace {

// Records every write into the core as "name=value", in order.
class RecordingCore : public EngineSettingsTarget {
public:
    std::vector<std::string> calls;
    std::string last(const std::string& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind(name + "=", 0) == 0)
                return it->substr(name.size() + 1);
        return "<never>";
    }

    void setMasterSyphonOutputEnabled(bool on) override { record("masterSyphon", on); }
    void setReturnTracksSyphonOutEnabled(bool on) override { record("returnSyphon", on); }
    void setLinkMasterFaderEnabled(bool on) override { record("linkFader", on); }
    void setUseCustomRenderSize(bool on) override { record("customSize", on); }
    void setDrawWidth(int width) override { record("drawWidth", width); }
    void setDrawHeight(int height) override { record("drawHeight", height); }
    void setDefaultBlendMode(int mode) override { record("blendMode", mode); }
    void setDefaultStretchMode(int mode) override { record("stretchMode", mode); }
    void setCrossfadeEqualPower(bool on) override { record("equalPower", on); }
    void setNetworkAddress(const std::string& host) override { calls.push_back("host=" + host); }
    void setAssetsSearchPath(const std::string& folder) override { calls.push_back("searchPath=" + folder); }

private:
    template <typename T>
    void record(const std::string& name, T value)
    {
        // std::to_string turns a bool into "1" or "0", the form the expected lists use. It takes
        // no strings, so the two string setters push their text themselves.
        calls.push_back(name + "=" + std::to_string(value));
    }
};

// Values are picked so that a delivered one differs from what a missing list gives: 1280 x 720
// here, 1920 x 1080 there. The framerate entry is present although the core has no setter for it.
const char* const shippedLikeDefaults =
    "<key>masterSyphonOutputEnabled</key><true/>"
    "<key>returnTracksSyphonOutEnabled</key><false/>"
    "<key>linkMasterFaderEnabled</key><true/>"
    "<key>sameAsWindow</key><false/>"
    "<key>drawWidth</key><integer>1280</integer>"
    "<key>drawHeight</key><integer>720</integer>"
    "<key>defaultBlendMode</key><integer>19</integer>"
    "<key>defaultStretchMode</key><integer>2</integer>"
    "<key>crossfadeMode</key><string>equalPower</string>"
    "<key>networkingEnabled</key><false/>"
    "<key>networkAddress</key><string>192.168.1.20</string>"
    "<key>assetsSearchPath</key><string>/media/clips</string>"
    "<key>framerate</key><integer>30</integer>";

class UserDefaultsManagerTest : public app_test::SettingsTest {
protected:
    // The list has to be written before the manager is made from the resources folder. The caller
    // must hold the returned manager while it changes settings; as a local of the test body it is
    // destroyed before the fixture's core, which it writes to.
    std::unique_ptr<UserDefaultsManager> start(const char* entries = shippedLikeDefaults)
    {
        writeDefaults(entries);
        auto manager = std::make_unique<UserDefaultsManager>(defaults, resources);
        manager->addObservers(core);
        return manager;
    }

    RecordingCore core;
};

TEST_F(UserDefaultsManagerTest, DeliversEveryEngineSettingAtOnceInOrder)
{
    const auto manager = start();

    EXPECT_EQ(core.calls, (std::vector<std::string>{"masterSyphon=1", "returnSyphon=0", "linkFader=1",
                                                    "customSize=1", "drawWidth=1280", "drawHeight=720",
                                                    "blendMode=19", "stretchMode=2", "equalPower=1",
                                                    "host=127.0.0.1", "host=127.0.0.1", "searchPath=/media/clips"}));
}

TEST_F(UserDefaultsManagerTest, EveryChangeReachesTheCoreAgain)
{
    const auto manager = start();
    // Drops the initial delivery, so that the list below holds only what the changes cause.
    core.calls.clear();

    defaults.set("masterSyphonOutputEnabled", false);
    defaults.set("sameAsWindow", true);
    defaults.set("drawWidth", 1920); // still delivered while the window size is used
    defaults.set("drawHeight", 1080);
    defaults.set("linkMasterFaderEnabled", true); // unchanged values are delivered too
    defaults.set("defaultBlendMode", 1);
    defaults.set("defaultStretchMode", 3);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "d" of "dia" would become part of \xa9.
    defaults.set("assetsSearchPath", juce::String::fromUTF8("/m\xc3\xa9" "dia"));
    defaults.remove("assetsSearchPath");
    defaults.set("framerate", 50); // not an engine setting

    // Ten changes give nine entries, as framerate adds none. The two searchPath entries come from
    // the set and the remove.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"masterSyphon=0", "customSize=0", "drawWidth=1920",
                                                    "drawHeight=1080", "linkFader=1", "blendMode=1",
                                                    "stretchMode=3", "searchPath=/m\xc3\xa9" "dia",
                                                    "searchPath=/media/clips"}));
    // Removing falls back to the registered default.
    EXPECT_EQ(core.last("searchPath"), "/media/clips");
}

TEST_F(UserDefaultsManagerTest, NetworkSettingsPickTheHost)
{
    struct Case {
        const char* what;
        std::function<void(platform::UserDefaults&)> change;
        const char* host;
    };
    const Case cases[] = {
        {"networking on", [](auto& d) { d.set("networkingEnabled", true); }, "192.168.1.20"},
        {"address edited while off", [](auto& d) { d.set("networkAddress", "10.0.0.7"); }, "127.0.0.1"},
        {"address edited while on",
         [](auto& d) { d.set("networkingEnabled", true); d.set("networkAddress", "10.0.0.7"); }, "10.0.0.7"},
        {"networking on, empty address",
         [](auto& d) { d.set("networkingEnabled", true); d.set("networkAddress", juce::String()); }, ""},
        {"networking off again",
         [](auto& d) { d.set("networkingEnabled", true); d.set("networkingEnabled", false); }, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The defaults outlive a case, so a networkingEnabled set by the previous one would hide
        // the registered false when the next manager starts.
        defaults.remove("networkingEnabled");
        const auto manager = start(
            "<key>networkingEnabled</key><false/><key>networkAddress</key><string>192.168.1.20</string>");
        core.calls.clear();
        c.change(defaults);
        ASSERT_FALSE(core.calls.empty());
        EXPECT_EQ(core.last("host"), c.host);
    }
}

TEST_F(UserDefaultsManagerTest, OnlyExactlyEqualPowerSelectsTheEqualPowerCurve)
{
    const auto manager = start();
    // Held as juce::var so that 42 is stored as a number, not as text. The comparison is exact:
    // another case or a trailing space gives "0".
    const std::pair<juce::var, bool> cases[] = {
        {"equalPower", true}, {"EqualPower", false}, {"equalpower", false}, {"equalPower ", false},
        {"linear", false},    {"", false},           {42, false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toString());
        defaults.set("crossfadeMode", value);
        EXPECT_EQ(core.last("equalPower"), expected ? "1" : "0");
    }
    defaults.set("crossfadeMode", "equalPower");
    defaults.remove("crossfadeMode"); // back to the registered "equalPower"
    EXPECT_EQ(core.last("equalPower"), "1");
}

TEST_F(UserDefaultsManagerTest, MissingDefaultsListLeavesSettingsAtNothingAndSaysSo)
{
    auto manager = std::make_unique<UserDefaultsManager>(defaults, resources.getChildFile("absent"));
    manager->addObservers(core);

    // A missing sameAsWindow reads as false and is inverted, hence customSize=1. The draw size
    // still arrives as 1920 x 1080 rather than 0 x 0, while the blend and stretch modes are 0.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"masterSyphon=0", "returnSyphon=0", "linkFader=0",
                                                    "customSize=1", "drawWidth=1920", "drawHeight=1080",
                                                    "blendMode=0", "stretchMode=0", "equalPower=0",
                                                    "host=127.0.0.1", "host=127.0.0.1", "searchPath="}));
    const auto texts = deliverConsole();
    EXPECT_THAT(texts, testing::Contains(testing::StartsWith("Default settings not loaded:")));
}

TEST_F(UserDefaultsManagerTest, TheShippedDefaultsListHoldsEveryKeyWithAUsableValue)
{
    const auto list = platform::PropertyList::read(
        juce::File(LUMAWEAVE_RESOURCES_SOURCE).getChildFile("DefaultPreferences.plist"));
    EXPECT_TRUE(list.problems.isEmpty()) << list.problems.joinIntoString("; ");

    const char* bools[] = {"masterSyphonOutputEnabled", "returnTracksSyphonOutEnabled", "linkMasterFaderEnabled",
                           "sameAsWindow", "networkingEnabled", "forceOpenGLRenderer", "windowBorder",
                           "alwaysOnTop", "showStatusIcon", "showFpsInStatusBar", "automaticallyChecksForUpdates",
                           "sendUsageData", "outputWindowSettingsOpen", "renderSettingsOpen",
                           "performanceSettingsOpen", "consoleOpen"};
    for (const char* key : bools)
        EXPECT_TRUE(list.values[key].isBool()) << key;
    for (const char* key : {"crossfadeMode", "networkAddress", "assetsSearchPath"})
        EXPECT_TRUE(list.values[key].isString()) << key;
    // The loop above only proves that the value is a boolean; usage data must also be off until
    // the user turns it on.
    EXPECT_FALSE(static_cast<bool>(list.values["sendUsageData"]));

    // Registered first because SettingLimits::read takes its value from the defaults, not from the
    // list.
    defaults.registerDefaults(list.values);
    for (const auto* setting : {&SettingLimits::framerate, &SettingLimits::drawWidth, &SettingLimits::drawHeight,
                                &SettingLimits::defaultBlendMode, &SettingLimits::defaultStretchMode}) {
        const auto value = platform::UserDefaults::toInteger(list.values[setting->key]);
        // Stops here when the entry is no integer, since *value is read next.
        ASSERT_TRUE(value.has_value()) << setting->key;
        // Reading through the limits must give back the listed number unchanged, so a shipped
        // value that its limits would alter fails here.
        EXPECT_EQ(SettingLimits::read(defaults, *setting), *value) << setting->key;
    }
    EXPECT_TRUE(deliverConsole().empty());
}

} // namespace
