/*
 * Checks the OSC decoder against hand-built bytes: messages it must accept, with the arguments it
 * must keep, and datagrams it must refuse whole. An accepted case goes from a Datagram through
 * decode() to describe(), so one string comparison covers the address and the order, types and
 * values of the arguments. The last test bypasses decode() to pass an address cache, which it
 * keeps across calls.
 */
#include "platform/net/OscDatagram.h"
#include "tests/platform/OscBytes.h"

#include <gtest/gtest.h>

using oscbytes::Datagram;

namespace {

// Passes no cache, so no case depends on the addresses of those before it.
std::optional<platform::DecodedOscMessage> decode(const Datagram& d)
{
    return platform::decodeOscDatagram(d.bytes.data(), d.bytes.size());
}

// The argument list as text: i:<n>, f:<x>, s:<text>.
std::string describe(const juce::OSCMessage& m)
{
    std::string out = m.getAddressPattern().toString().toStdString();
    for (const auto& a : m) {
        if (a.isInt32())
            out += " i:" + std::to_string(a.getInt32());
        else if (a.isFloat32())
            out += " f:" + juce::String(a.getFloat32()).toStdString();
        else if (a.isString())
            out += " s:" + a.getString().toStdString();
        else
            out += " ?";
    }
    return out;
}

} // namespace

TEST(OscDatagram, KeepsIntFloatStringAndSkipsEveryOtherKnownType)
{
    struct Case {
        const char* name;
        Datagram datagram;
        std::string expected;
    };
    // An argument after a skipped one proves that the decoder moved on by the right length. The
    // double takes two words, so the 2 is read only if both are passed over; the blob of 5 bytes
    // needs 3 more of padding before the 9. Without the comma and tags a message still counts, as
    // one without arguments.
    const Case cases[] = {
        {"plain", Datagram().text("/k/clip").text(",ifs").word(7).f32(1.5f).text("a.mov"), "/k/clip i:7 f:1.5 s:a.mov"},
        {"negative int", Datagram().text("/k").text(",i").word(0xfffffffeu), "/k i:-2"},
        {"double skipped", Datagram().text("/k").text(",idi").word(1).word(0).word(0).word(2), "/k i:1 i:2"},
        {"int64 and timetag skipped", Datagram().text("/k").text(",hts").word(1).word(2).word(3).word(4).text("x"), "/k s:x"},
        {"blob skipped with padding", Datagram().text("/k").text(",bi").word(5).raw("abcde").raw(std::string(3, '\0')).word(9), "/k i:9"},
        {"symbol char colour midi skipped", Datagram().text("/k").text(",Scrmi").text("sym").word(65).word(1).word(2).word(3), "/k i:3"},
        {"bool nil impulse array marks carry nothing", Datagram().text("/k").text(",TFNI[i]").word(4), "/k i:4"},
        {"no arguments", Datagram().text("/k/dummy").text(","), "/k/dummy"},
        {"no type tags at all", Datagram().text("/k/dummy"), "/k/dummy"},
    };
    for (const auto& c : cases) {
        auto message = decode(c.datagram);
        ASSERT_TRUE(message.has_value()) << c.name;
        EXPECT_EQ(describe(message->message), c.expected) << c.name;
        EXPECT_EQ(message->address, message->message.getAddressPattern().toString()) << c.name;
    }
}

TEST(OscDatagram, RefusesWhatIsNotOneWellFormedMessage)
{
    struct Case {
        const char* name;
        Datagram datagram;
    };
    // Each case breaks one rule and keeps to the others where it can: "abcd" fills a whole word,
    // so only its terminator is missing. The blob length 0xfffffffd would wrap to 0 if rounded up
    // to a multiple of four in 32 bits, and so slip past a check made after the rounding.
    const Case cases[] = {
        {"bundle", Datagram().text("#bundle").word(0).word(1).word(12).text("/k").text(",i").word(1)},
        {"int past the end", Datagram().text("/k").text(",ii").word(1)},
        {"string without terminator", Datagram().text("/k").text(",s").raw("abcd")},
        {"blob longer than the datagram", Datagram().text("/k").text(",b").word(4000).word(0)},
        {"blob length near 2^32", Datagram().text("/k").text(",b").word(0xfffffffdu).word(0)},
        {"unknown type tag", Datagram().text("/k").text(",iXi").word(1).word(2)},
        {"tags without comma", Datagram().text("/k").text("ii").word(1).word(2)},
        {"size not a multiple of four", Datagram().text("/k").text(",").raw("x")},
        {"address without slash", Datagram().text("k").text(",")},
        {"address with a blank", Datagram().text("/k x").text(",")},
        {"address with a trailing slash", Datagram().text("/kestrava/clip/").text(",")},
        {"address with an empty part", Datagram().text("/kestrava//clip").text(",")},
        {"address starting with two slashes", Datagram().text("//kestrava/clip").text(",")},
        {"invalid UTF-8 string", Datagram().text("/k").text(",s").text("\xff\xfe")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode(c.datagram).has_value()) << c.name;
    // Zero is a multiple of four, so the size rule alone would not turn away an empty datagram.
    EXPECT_FALSE(platform::decodeOscDatagram("", 0).has_value());
}

TEST(OscDatagram, CachedAddressesDecodeAlikeAndBadOnesStayRefused)
{
    platform::OscAddressCache cache;
    const Datagram good = Datagram().text("/kestrava/clip").text(",i").word(3);
    // The first round meets an empty cache and the later ones an address already seen; all three
    // must give the same result.
    for (int n = 0; n < 3; ++n) {
        auto message = platform::decodeOscDatagram(good.bytes.data(), good.bytes.size(), &cache);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->address, "/kestrava/clip");
        EXPECT_EQ(describe(message->message), "/kestrava/clip i:3");
    }
    const Datagram bad = Datagram().text("/k x").text(",");
    EXPECT_FALSE(platform::decodeOscDatagram(bad.bytes.data(), bad.bytes.size(), &cache).has_value());
    // A peer sending ever new addresses cannot grow the cache without bound.
    for (int n = 0; n < int(platform::OscAddressCache::capacity) * 2; ++n) {
        // Twice as many different addresses as the cache's capacity: each must still decode after
        // that number has been passed.
        const Datagram d = Datagram().text("/k/" + std::to_string(n)).text(",");
        ASSERT_TRUE(platform::decodeOscDatagram(d.bytes.data(), d.bytes.size(), &cache).has_value());
    }
}
