/*
 * Checks a settings store that answers from set values first, then from registered defaults, and
 * otherwise with an empty value. The fixture gives its tests a fresh temporary file and three
 * registered defaults; they cover lookup, saving across instances and observers. A separate test
 * starts the store on damaged files and looks at what is kept, removed and reported. The last one
 * needs no file and checks how single values are read as booleans and integers.
 */
#include "platform/defaults/UserDefaults.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(file, 0);
        juce::NamedValueSet registered;
        registered.set("framerate", juce::int64(60));
        registered.set("sameAsWindow", true);
        registered.set("crossfadeMode", "linear");
        defaults->registerDefaults(registered);
    }

    // The order of these members matters: the file's name comes from temp, and destruction runs
    // backwards, so the store is gone before temp deletes the file.
    juce::TemporaryFile temp{".settings"};
    juce::File file = temp.getFile();
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(UserDefaultsTest, ReadsSetValuesThenRegisteredDefaultsThenNothing)
{
    EXPECT_EQ(defaults->integerValue("framerate"), 60);
    EXPECT_TRUE(defaults->boolValue("sameAsWindow"));
    EXPECT_EQ(defaults->stringValue("crossfadeMode"), "linear");
    // Keys neither set nor registered: the raw value is void, and the typed readers fall back to
    // false, 0 and an empty string.
    EXPECT_TRUE(defaults->value("networkAddress").isVoid());
    EXPECT_FALSE(defaults->boolValue("networkingEnabled"));
    EXPECT_EQ(defaults->integerValue("drawWidth"), 0);
    EXPECT_EQ(defaults->stringValue("assetsSearchPath"), "");

    defaults->set("framerate", 30);
    defaults->set("sameAsWindow", false);
    defaults->set("crossfadeMode", "equalPower");
    EXPECT_EQ(defaults->integerValue("framerate"), 30);
    EXPECT_FALSE(defaults->boolValue("sameAsWindow"));
    EXPECT_EQ(defaults->stringValue("crossfadeMode"), "equalPower");

    // Removing a set value uncovers the registered default, so 30 gives way to 60 again.
    defaults->remove("framerate");
    EXPECT_EQ(defaults->integerValue("framerate"), 60);
    // Setting a void value works like removing the key: the registered true shows again in place
    // of the false set above.
    defaults->set("sameAsWindow", juce::var());
    EXPECT_TRUE(defaults->boolValue("sameAsWindow"));
}

TEST_F(UserDefaultsTest, KeepsSetValuesButNotRegisteredDefaultsAcrossRuns)
{
    defaults->set("drawWidth", 1280);
    defaults->set("networkingEnabled", true);
    defaults->set("networkAddress", juce::String::fromUTF8("h\xc3\xb8st.local"));
    // Destroying the first store before opening the second ensures its values have reached the
    // file.
    defaults.reset();

    UserDefaults again(file, 0);
    EXPECT_EQ(again.integerValue("drawWidth"), 1280);
    EXPECT_TRUE(again.boolValue("networkingEnabled"));
    EXPECT_EQ(again.stringValue("networkAddress"), juce::String::fromUTF8("h\xc3\xb8st.local"));
    // The second store registers no defaults, so a void value here shows that the registered 60
    // was never written to the file.
    EXPECT_TRUE(again.value("framerate").isVoid());
}

TEST_F(UserDefaultsTest, ObserversHearOfEverySetOfTheirKeyOnly)
{
    std::vector<juce::String> heard;
    // The observer reads the store from inside the callback, so the recorded text also proves that
    // the new value is already in place when observers are told.
    const auto record = [&](const juce::String& key) { heard.push_back(key + "=" + defaults->stringValue(key)); };

    // This delivery calls the observer during registration, with the registered 60; the onChange
    // observer below hears nothing until its key is set.
    defaults->addObserver("framerate", record, UserDefaults::Delivery::atOnceAndOnChange);
    const auto later = defaults->addObserver("crossfadeMode", record, UserDefaults::Delivery::onChange);
    EXPECT_EQ(heard, std::vector<juce::String>{"framerate=60"});

    defaults->set("framerate", 30);
    // Setting an equal value still counts as a set, so 30 is heard twice.
    defaults->set("framerate", 30);
    defaults->set("drawWidth", 100);
    defaults->remove("framerate");
    defaults->set("crossfadeMode", "equalPower");
    defaults->removeObserver(later);
    defaults->set("crossfadeMode", "linear");

    // The last 60 comes from the removal, which tells observers as a set does. The change of
    // drawWidth is missing because nobody observes that key, and the final "linear" because its
    // observer was removed before.
    EXPECT_EQ(heard, (std::vector<juce::String>{"framerate=60", "framerate=30", "framerate=30", "framerate=60",
                                                "crossfadeMode=equalPower"}));
}

TEST_F(UserDefaultsTest, ObserversMayRemoveThemselvesAndOthersWhileTold)
{
    int first = 0, second = 0;
    UserDefaults::ObserverId firstId = 0, secondId = 0;
    // The callback captures the ids by reference, since neither is known yet. With onChange it
    // cannot run during registration, so both are filled in by the first set.
    firstId = defaults->addObserver(
        "framerate", [&](const juce::String&) { ++first; defaults->removeObserver(firstId); defaults->removeObserver(secondId); },
        UserDefaults::Delivery::onChange);
    secondId = defaults->addObserver("framerate", [&](const juce::String&) { ++second; },
                                     UserDefaults::Delivery::onChange);

    defaults->set("framerate", 25);
    defaults->set("framerate", 26);
    EXPECT_EQ(first, 1);
    // The second observer is removed while the first is being told of the same change, and must
    // not be called even for that one.
    EXPECT_EQ(second, 0);
}

// A kill during a save or a damaged file must not cost the user's settings
// silently, nor leave files behind for good. Damaged covers text that is not
// UTF-8 (an overlong form, which JUCE's own check lets through) and XML
// nested deep enough to overflow the stack of JUCE's parser; a leftover's
// name need not be UTF-8 either.
TEST(UserDefaultsFileTest, DamagedFileIsKeptAsideAndLeftoversAreRemoved)
{
    // Three kinds of damage: text that stops inside an attribute, the overlong bytes C1 81
    // standing for the letter A, and 200000 elements opened inside each other and never closed.
    const std::string cut = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"framerate\" val=";
    const std::string overlong = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"x\" val=\"\xC1\x81\"/></PROPERTIES>";
    std::string deep = "<?xml version=\"1.0\"?><PROPERTIES>";
    for (int i = 0; i < 200000; ++i)
        deep += "<VALUE>";
    for (const std::string& damaged : {cut, overlong, deep}) {
        // Only the start of the text is shown on failure, as the nested case is about 1.4 million
        // characters long.
        SCOPED_TRACE(damaged.substr(0, 100));
        const juce::TemporaryFile folder;
        ASSERT_TRUE(folder.getFile().createDirectory());
        const std::filesystem::path root = folder.getFile().getFullPathName().toStdString();
        const juce::File settings = folder.getFile().getChildFile("Lumaweave.settings");
        const juce::File leftover = folder.getFile().getChildFile("Lumaweave_temp1a2b3c.settings");
        // Made through std::filesystem from raw bytes, because this name is not valid UTF-8 and is
        // not to pass through a JUCE string.
        const std::filesystem::path strangeLeftover = root / "Lumaweave_temp\xC0\x80\xFF.settings";
        // Has the same _temp pattern but another program's prefix, so it must survive the
        // clean-up.
        const juce::File unrelated = folder.getFile().getChildFile("Other_temp1.settings");
        std::ofstream(root / "Lumaweave.settings", std::ios::binary) << damaged;
        ASSERT_TRUE(leftover.replaceWithText("<PROPERTIES/>"));
        std::ofstream(strangeLeftover, std::ios::binary) << "x";
        ASSERT_TRUE(unrelated.replaceWithText("x"));

        {
            // Opening the store does the whole recovery, so the checks follow directly. The inner
            // scope then destroys it, which gets the new framerate saved before the file is opened
            // again.
            UserDefaults defaults(settings, 0);
            EXPECT_FALSE(leftover.exists());
            EXPECT_FALSE(std::filesystem::exists(strangeLeftover));
            EXPECT_TRUE(unrelated.exists());
            const juce::File backup = folder.getFile().getChildFile("Lumaweave.settings.damaged");
            std::ifstream kept(backup.getFullPathName().toStdString(), std::ios::binary);
            // The backup must match byte for byte, so it is read in binary and not as text.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
            ASSERT_EQ(defaults.startupWarnings().size(), 1);
            EXPECT_TRUE(defaults.startupWarnings()[0].contains(backup.getFullPathName()));
            defaults.set("framerate", 30);
        }
        // The new file works again.
        UserDefaults reopened(settings, 0);
        // The warning belongs to the start that found the damage; the rewritten file must open
        // without one.
        EXPECT_TRUE(reopened.startupWarnings().isEmpty());
        EXPECT_EQ(reopened.integerValue("framerate"), 30);
        std::error_code ignored;
        // The folder still holds files, so it is emptied and deleted here explicitly.
        std::filesystem::remove_all(root, ignored);
    }
}

TEST(UserDefaultsReadingTest, BoolsAndIntegersFromEveryForm)
{
    // An empty optional means that the value cannot be read in that form, which differs from false
    // or 0.
    struct Case {
        juce::var value;
        std::optional<bool> asBool;
        std::optional<juce::int64> asInteger;
    };
    // Text is read without regard to case or outer spaces, and numbers count as true unless zero.
    // Words give no integer, though a real boolean does. Fractions are cut, 59.94 to 59. Text that
    // is only partly a number, or in exponent form, is refused whole. Twenty nines do not fit 64
    // bits, and infinity is true but has no integer.
    const Case cases[] = {
        {true, true, 1},
        {false, false, 0},
        {juce::var("true"), true, std::nullopt},
        {juce::var(" YES "), true, std::nullopt},
        {juce::var("no"), false, std::nullopt},
        {juce::var("1"), true, 1},
        {juce::var("0"), false, 0},
        {juce::var("-12"), true, -12},
        {juce::var("+7"), true, 7},
        {juce::var("59.94"), true, 59},
        {59.94, true, 59},
        {juce::var("100000"), true, 100000},
        {juce::var("12abc"), std::nullopt, std::nullopt},
        {juce::var("1e9"), std::nullopt, std::nullopt},
        {juce::var("-"), std::nullopt, std::nullopt},
        {juce::var(""), std::nullopt, std::nullopt},
        {juce::var("99999999999999999999"), std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), true, std::nullopt},
        {juce::var(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString());
        EXPECT_EQ(UserDefaults::toBool(c.value), c.asBool);
        EXPECT_EQ(UserDefaults::toInteger(c.value), c.asInteger);
    }
}

} // namespace
