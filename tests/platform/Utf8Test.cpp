// Outside bytes made valid UTF-8: every kind of bad sequence by itself, cuts
// on character boundaries, and random bytes whose result JUCE must keep byte
// for byte (a string it copies differently from how it sized it overruns).
#include "platform/text/JuceText.h"

#include <gtest/gtest.h>

#include <random>

using platform::isValidUtf8;
using platform::validUtf8;

namespace {
const std::string bad = "\xEF\xBF\xBD"; // U+FFFD

std::string encode(uint32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}
} // namespace

TEST(Utf8Test, BadSequencesBecomeOneReplacementPerMaximalPart)
{
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "Canvas 1", "Canvas 1"},
        {"two, three and four bytes", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
        {"stray continuation", "a\x80z", "a" + bad + "z"},
        {"overlong NUL", "a\xC0\x80z", "a" + bad + bad + "z"},
        {"overlong letter", "\xC1\x81", bad + bad},
        {"overlong three bytes", "\xE0\x80\xAF", bad + bad + bad},
        {"overlong four bytes", "\xF0\x80\x80\xAF", bad + bad + bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"never a lead", "\xF5\xFE\xFF", bad + bad + bad},
        {"cut three-byte at the end", "A\xE2\x82", "A" + bad},
        {"cut four-byte before a letter", "\xF0\x9F\x8Ez", bad + "z"},
        {"lead then lead", "\xC3\xC3\xA9", bad + "\xC3\xA9"},
        {"NUL inside", std::string("a\0b", 3), "a" + bad + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validUtf8(c.in), c.out);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
    }
}

TEST(Utf8Test, CutsFallOnCharacterBoundaries)
{
    struct Case {
        std::string in;
        size_t bound;
        std::string out;
    };
    const Case cases[] = {
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"\xF0\x9F\x8E\xA5x", 3, ""},
        {"a\x80", 3, "a"}, // a replacement does not fit either
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(validUtf8(c.in, c.bound), c.out);
    }
    // A C string is read no further than the bound and one character: no
    // terminator is needed past that.
    const char unterminated[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(validUtf8(unterminated, 2), "ab");
    EXPECT_EQ(validUtf8(static_cast<const char*>(nullptr), 8), "");
}

TEST(Utf8Test, RandomBytesBecomeTextJuceKeepsByteForByte)
{
    std::mt19937 random(35);
    const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        bool valid = true;
        for (uint32_t piece = pick(12); piece > 0; --piece) {
            switch (pick(6)) {
            case 0:
                in += char(pick(256));
                valid = false;
                break;
            case 1: {
                uint32_t c = 1 + pick(0x10FFFF);
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                in += encode(c);
                break;
            }
            case 2: // an overlong form of an ASCII character
                in += pick(2) ? std::string{char(0xC0 | (0x41 >> 6)), char(0x80 | 0x01)}
                              : std::string{char(0xE0), char(0x81), char(0x81)};
                valid = false;
                break;
            case 3: // a sequence cut short
                in += encode(0x800 + pick(0xF000)).substr(0, 1 + pick(2));
                valid = false;
                break;
            case 4:
                in += encode(0xD800 + pick(0x800)); // a surrogate, encoded as if a character
                valid = false;
                break;
            default:
                in += char('a' + pick(26));
            }
        }
        const size_t bound = pick(3) == 0 ? size_t(pick(24)) : std::string::npos;
        const std::string out = validUtf8(in, bound);
        ASSERT_TRUE(isValidUtf8(out)) << round;
        ASSERT_LE(out.size(), bound);
        if (valid && bound == std::string::npos && in.find('\0') == std::string::npos) {
            ASSERT_EQ(out, in) << round;
        }
        // JUCE's decoding copy of the result keeps every byte.
        const juce::String text = platform::juceText(in, bound);
        ASSERT_EQ(text.toStdString(), out) << round;
        ASSERT_EQ(juce::String(juce::CharPointer_UTF8(out.c_str())).toStdString(), out) << round;
    }
}
