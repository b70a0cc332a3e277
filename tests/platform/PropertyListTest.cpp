/*
 * Checks how property-list XML becomes named values plus a list of problem texts. The tests wrap a
 * fragment in a complete document, parse it and look at both halves of the result, because a bad
 * entry costs only itself while a bad document costs every value. Either way the failure shows up
 * as text in the problems list. The nesting test pins the exact depth at which a document is
 * refused.
 */
#include "platform/defaults/PropertyList.h"

#include <gtest/gtest.h>

using platform::PropertyList;

namespace {

// The body is pasted in unescaped, so callers pass markup and can pass broken entries. The wrapper
// itself adds two levels of nesting, which the depth test counts.
juce::String plist(const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

TEST(PropertyListTest, ReadsEveryScalarTypeAndNesting)
{
    const auto list = PropertyList::parse(plist(
        "<key>on</key><true/><key>off</key><false/>"
        "<key>rate</key><integer>60</integer><key>big</key><integer>-9223372036854775808</integer>"
        "<key>scale</key><real>0.5</real><key>mode</key><string>equalPower</string>"
        "<key>empty</key><string></string>"
        "<key>list</key><array><integer>1</integer><string>two</string></array>"
        "<key>inner</key><dict><key>x</key><integer>3</integer></dict>"));

    EXPECT_TRUE(list.problems.isEmpty()) << list.problems.joinIntoString("; ");
    const auto& v = list.values;
    // The type is checked as well as the value, since an integer 1 would also convert to true.
    EXPECT_TRUE(v["on"].isBool() && static_cast<bool>(v["on"]));
    EXPECT_TRUE(v["off"].isBool() && !static_cast<bool>(v["off"]));
    EXPECT_EQ(static_cast<juce::int64>(v["rate"]), 60);
    // The lowest 64-bit value has no positive counterpart, so reading the digits first and
    // negating afterwards would overflow.
    EXPECT_EQ(static_cast<juce::int64>(v["big"]), std::numeric_limits<juce::int64>::min());
    EXPECT_DOUBLE_EQ(static_cast<double>(v["scale"]), 0.5);
    EXPECT_EQ(v["mode"].toString(), "equalPower");
    // Presence is checked separately because a missing entry could also read as an empty string.
    EXPECT_TRUE(v.contains("empty"));
    EXPECT_EQ(v["empty"].toString(), "");
    ASSERT_EQ(v["list"].size(), 2);
    EXPECT_EQ(v["list"][1].toString(), "two");
    EXPECT_EQ(static_cast<int>(v["inner"]["x"]), 3);
}

// A bad entry is left out and named; the entries around it still count.
TEST(PropertyListTest, LeavesOutEntriesThatCannotBeRead)
{
    // The third-from-last kind of slip to watch is a key without a value: the next thing parsed is
    // the "after" key, which must not be swallowed. 9223372036854775808 is one past the 64-bit
    // maximum, and 1e999 is beyond a double's range.
    struct Case {
        const char* entry;
        const char* problemMentions;
    };
    const Case cases[] = {
        {"<key>bad</key><integer>sixty</integer>", "sixty"},
        {"<key>bad</key><integer>9223372036854775808</integer>", "not an integer"},
        {"<key>bad</key><integer></integer>", "not an integer"},
        {"<key>bad</key><real>1e999</real>", "not a number"},
        {"<key>bad</key><date>2024-01-01T00:00:00Z</date>", "unsupported <date>"},
        {"<key>bad</key>", "no value"},
        {"<string>lonely</string>", "where a <key> belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto list = PropertyList::parse(
            plist(juce::String("<key>before</key><integer>1</integer>") + c.entry + "<key>after</key><true/>"));
        EXPECT_FALSE(list.values.contains("bad"));
        EXPECT_EQ(static_cast<int>(list.values["before"]), 1);
        EXPECT_TRUE(static_cast<bool>(list.values["after"]));
        // Exactly one problem per bad entry, so a slip must not set off follow-on reports; the
        // assert also guards the index below.
        ASSERT_EQ(list.problems.size(), 1);
        EXPECT_TRUE(list.problems[0].contains(c.problemMentions)) << list.problems[0];
    }
}

TEST(PropertyListTest, ReportsFilesThatHoldNoDictionary)
{
    const char* files[] = {"", "not xml at all", "<plist><array/></plist>", "<plist/>"};
    for (const char* text : files) {
        SCOPED_TRACE(text);
        const auto list = PropertyList::parse(text);
        EXPECT_EQ(list.values.size(), 0);
        EXPECT_EQ(list.problems.size(), 1);
    }
    EXPECT_EQ(PropertyList::read(juce::File("/nonexistent/DefaultPreferences.plist")).problems.size(), 1);
}

// JUCE's parser recurses once per level and builds the whole tree first: a
// document nested past the bound is refused whole before it reaches JUCE.
TEST(PropertyListTest, RefusesDeepNestingBeforeParsing)
{
    const auto nested = [](int levels) {
        return plist("<key>deep</key>" + juce::String::repeatedString("<array>", levels)
                     + juce::String::repeatedString("</array>", levels) + "<key>ok</key><true/>");
    };
    // The value nests 32 deep: the <plist>, the <dict> and 32 arrays.
    const auto deepest = PropertyList::parse(nested(32));
    EXPECT_TRUE(deepest.problems.isEmpty()) << deepest.problems.joinIntoString("; ");
    EXPECT_TRUE(static_cast<bool>(deepest.values["ok"]));

    // 33 arrays plus the two wrapper levels make 35, one past the bound of 34.
    for (const int levels : {33, 100000}) {
        SCOPED_TRACE(levels);
        const auto list = PropertyList::parse(nested(levels));
        // Even the shallow "ok" entry is gone, unlike with a single unreadable entry.
        EXPECT_EQ(list.values.size(), 0);
        ASSERT_EQ(list.problems.size(), 1);
        EXPECT_TRUE(list.problems[0].startsWith("nested deeper than 34 elements")) << list.problems[0];
    }
    // Tags inside comments and text nest nothing.
    const auto quoted = PropertyList::parse(
        plist("<!-- " + juce::String::repeatedString("<array>", 100) + " --><key>s</key><string>"
              + juce::String::repeatedString("&lt;array&gt;", 100) + "</string>"));
    EXPECT_TRUE(quoted.problems.isEmpty()) << quoted.problems.joinIntoString("; ");
    // The escaped brackets come back as literal characters in the value.
    EXPECT_TRUE(quoted.values["s"].toString().startsWith("<array><array>"));
}

} // namespace
