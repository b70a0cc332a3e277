// The nesting check before JUCE's XML parser: texts that only look like tags
// never count, and every element JUCE builds does, compared against JUCE's
// own trees.
#include "platform/text/XmlNesting.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using platform::xmlNestsWithin;

namespace {

// How deep the elements of JUCE's tree nest (text nodes do not count).
int treeDepth(const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (!child->isTextElement())
            deepest = std::max(deepest, treeDepth(*child));
    return deepest + 1;
}

// The smallest limit the check accepts, or -1 when it accepts none.
int scannedDepth(const std::string& text)
{
    for (int limit = 0; limit <= 64; ++limit)
        if (xmlNestsWithin(text, limit))
            return limit;
    return -1;
}

TEST(XmlNestingTest, CountsTheElementsJuceBuildsAndNothingElse)
{
    struct Case {
        const char* what;
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"plain", "<a><b><c/></b><b></b></a>", 3},
        {"declaration and DOCTYPE", "<?xml version=\"1.0\"?>\n<!DOCTYPE a PUBLIC \"-//x//EN\" \"y.dtd\">\n<a><b/></a>", 2},
        {"comment", "<a><!-- <b><b><b> --><c/></a>", 2},
        {"comment inside text", "<a>x<!-- <b><b> -->y</a>", 1},
        {"CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1},
        {"processing instruction", "<a><?pi <b><b> ?></a>", 1},
        {"self-closing tags", "<a><b/><b /><b x='1'/></a>", 2},
        {"'>' and '<' in attribute values", "<a x='>' y=\"<b><b>\" z='/>'><c>'<d/>'</c></a>", 3},
        {"'/>' and '>' in text", "<a>/><b>/><c>/></c></b></a>", 3},
        {"escaped tags in text", "<a>&lt;b&gt;&lt;b&gt;&#60;b&#62;&#x3c;b&#x3E;</a>", 1},
        // JUCE steps over the character after a hexadecimal reference that
        // is cut short: here the quote, so the value goes on to the next one.
        {"a reference that swallows the quote", "<a x=\"&#x41\"><b><b><b>\"><c/></a>", 2},
        // JUCE's DOCTYPE ends at its counted '>', quoted or not.
        {"'>' quoted in the DOCTYPE", "<!DOCTYPE a \"x>\"<a><b/></a>", 0},
        {"a '<' quoted in the DOCTYPE", "<!DOCTYPE a \"<\"><a><b/></a>>", 0},
        {"a close tag without its '>' closes every level", "<a><b></b", 2},
        {"an element cut short by an error is made all the same", "<a><b c><d/></a>", 2},
        {"a nameless tag ends its parent", "<a><b>< ><c/></b></a>", 2},
        {"text after a NUL is not read", std::string("<a>\0<b><b></b></b></a>", 23), 1},
        {"byte-order mark", "\xEF\xBB\xBF<a><b/></a>", 2},
        {"non-ASCII text", "<a>\xC3\xA9<b t='\xC3\xA9'/></a>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scannedDepth(c.text), c.depth);
        // The case means what it says: JUCE builds just that, wherever it builds a tree.
        if (const auto tree = juce::XmlDocument::parse(juce::String::fromUTF8(c.text.data(), int(c.text.size())))) {
            EXPECT_EQ(treeDepth(*tree), c.depth);
        }
    }
}

// What JUCE reads in a way the scan cannot follow is refused at any limit.
TEST(XmlNestingTest, RefusesWhatItCannotCount)
{
    const char* texts[] = {
        // An entity JUCE expands into elements, as deep as its value nests.
        "<!DOCTYPE a [<!ENTITY e \"<b><b><b/></b></b>\">]><a>&e;</a>",
        "<a>&unknown;</a>",
        "<a x='&unknown;'/>",
        "<a>AT&T</a>",
        // Whether JUCE reads these as names or spaces depends on the locale.
        "<a\xC3\xA9><b/></a>",
        "<a \xC3\xA9='1'/>",
        "\xE2\x80\x83<a/>",
        // JUCE would read past the end of the text.
        "<a>&#x41",
        // JUCE would read the same place for ever.
        "<a><?p?>t</a>",
        "<a> <?p?> <!-- c --> t</a>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(xmlNestsWithin(text, 64));
    }
}

TEST(XmlNestingTest, RefusesDeepNestingWithoutRecursing)
{
    std::string deep;
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    EXPECT_FALSE(xmlNestsWithin(deep, 64));
    EXPECT_TRUE(xmlNestsWithin("", 0));
    EXPECT_TRUE(xmlNestsWithin("no XML at all", 0));
}

// Random texts of the pieces that trip a scan up: wherever the scan lets
// JUCE read and JUCE builds a tree, the scan counts exactly its depth.
TEST(XmlNestingTest, AgreesWithJuceOnRandomTexts)
{
    const char* pieces[] = {"<a>", "</a>", "<b/>", "<a x='1'>", "<a x=\"&#x41\">", "<a x='>'>", "'", "\"",
                            "<!--", "-->", "<![CDATA[", "]]>", "<?p", "?>", ">", "<", "/>", " ", "t", "&amp;",
                            "&#60;", "&#x3c", ";", "=", "<!DOCTYPE a>", "<?xml v?>", "<a\n>", "< a>"};
    std::mt19937 random(44);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), length(1, 40);
    int built = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text = "<a>";
        for (size_t count = length(random); count > 0; --count)
            text += pieces[piece(random)];
        text += "</a>";
        if (!xmlNestsWithin(text, 64))
            continue; // JUCE might never finish
        const auto tree = juce::XmlDocument::parse(juce::String(text));
        if (tree == nullptr)
            continue;
        ++built;
        ASSERT_EQ(scannedDepth(text), treeDepth(*tree)) << text;
    }
    EXPECT_GT(built, 2000); // the pieces make enough documents JUCE reads
}

} // namespace
