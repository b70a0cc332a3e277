/*
 * Checks an OSC encoder and decoder against each other and against hand-written bytes. Fixed
 * tables pin the wire layout in both directions, round trips cover padding lengths and extreme
 * values, and further tests feed the decoder broken, shortened and randomly altered datagrams. The
 * small helpers build wire data from integers, literal text and joined pieces. Throughout, a
 * decode result is tested with ok() before its messages are used, and a rejected datagram has to
 * carry an error text and no messages.
 */
#include "tests/support/OscCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using testing_support::OscArg;
using testing_support::OscMessage;
using testing_support::decodePacket;
using testing_support::encodeBundle;
using testing_support::encodeMessage;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

// Literal text with embedded NULs, as the wire carries it.
std::vector<uint8_t> text(const std::string& s)
{
    // Copies by length, so embedded NULs survive. Callers have to build the string with an
    // explicit size, since converting a bare literal stops at its first NUL; "/abcdefg" can be
    // passed directly because it contains none.
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The same pair serves both directions: message must encode to wire, and wire must decode to
// message.
struct KnownEncoding {
    const char* name;
    OscMessage message;
    std::vector<uint8_t> wire;
};

} // namespace

// Byte layouts worked out by hand from the OSC 1.0 rules: big-endian numbers,
// NUL-terminated strings padded to 4 bytes, size-prefixed padded blobs.
TEST(OscCodec, KnownEncodingsMatchTheWireBytesBothWays)
{
    // In the blob case the tag string ",bTFN" has five characters and so fills 8 bytes with its
    // NULs. T, F and N add no argument data, so only the blob follows: size 5, five bytes, then
    // three NULs to reach a multiple of 4. The size field counts the data without the padding. In
    // the last case -2.5f is 0xc0200000, sent high byte first.
    const std::vector<KnownEncoding> cases = {
        {"int32", {"/a", {OscArg::int32(1)}}, bytes({0x2f, 0x61, 0, 0, 0x2c, 0x69, 0, 0, 0, 0, 0, 1})},
        {"no arguments", {"/", {}}, bytes({0x2f, 0, 0, 0, 0x2c, 0, 0, 0})},
        {"4-char address takes a whole padding word; string and float",
         {"/abc", {OscArg::string("hi"), OscArg::float32(1.0f)}},
         bytes({0x2f, 0x61, 0x62, 0x63, 0, 0, 0, 0, 0x2c, 0x73, 0x66, 0, 0x68, 0x69, 0, 0, 0x3f, 0x80, 0, 0})},
        {"blob and data-less tags",
         {"/x", {OscArg::bytes({1, 2, 3, 4, 5}), OscArg::boolean(true), OscArg::boolean(false), OscArg::nil()}},
         bytes({0x2f, 0x78, 0, 0, 0x2c, 0x62, 0x54, 0x46, 0x4e, 0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0})},
        {"int64 and double",
         {"/h", {OscArg::int64(-2), OscArg::float64(1.0)}},
         bytes({0x2f, 0x68, 0, 0, 0x2c, 0x68, 0x64, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0x3f, 0xf0, 0,
                0, 0, 0, 0, 0})},
        {"negative int32 and float", {"/n", {OscArg::int32(-1), OscArg::float32(-2.5f)}},
         bytes({0x2f, 0x6e, 0, 0, 0x2c, 0x69, 0x66, 0, 0xff, 0xff, 0xff, 0xff, 0xc0, 0x20, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeMessage(c.message), c.wire);
        const auto decoded = decodePacket(c.wire);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        ASSERT_EQ(decoded.messages.size(), 1u);
        EXPECT_EQ(decoded.messages[0], c.message);
    }
}

// Elements are already encoded packets, which is why a bundle can be passed as an element of
// another bundle.
TEST(OscCodec, BundleHasTagTimeTagAndSizePrefixedElements)
{
    const OscMessage first{"/a", {OscArg::int32(1)}};
    const OscMessage second{"/b", {}};
    // Eight different bytes in the time tag make any byte-order mistake visible: they must appear
    // as 1 to 8.
    const auto wire = encodeBundle({encodeMessage(first), encodeMessage(second)}, 0x0102030405060708ull);
    // The first element is 12 bytes: 4 for the address, 4 for ",i" and 4 for the integer. The
    // second has no arguments and takes 8. Each size counts its element only, not the size field
    // itself.
    const auto expected = join({text(std::string("#bundle\0", 8)), bytes({1, 2, 3, 4, 5, 6, 7, 8}),
                                bytes({0, 0, 0, 12}), encodeMessage(first), bytes({0, 0, 0, 8}),
                                encodeMessage(second)});
    EXPECT_EQ(wire, expected);

    const auto decoded = decodePacket(wire);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.messages, (std::vector<OscMessage>{first, second}));

    // Decoding flattens the nesting: the inner bundle's message comes out in its place, ahead of
    // the outer message that follows it.
    const auto nested = decodePacket(encodeBundle({encodeBundle({encodeMessage(first)}), encodeMessage(second)}));
    ASSERT_TRUE(nested.ok()) << nested.error;
    EXPECT_EQ(nested.messages, (std::vector<OscMessage>{first, second}));
}

TEST(OscCodec, EveryPaddingLengthAndExtremeValueRoundTrips)
{
    std::vector<OscMessage> cases;
    // Addresses, strings and blobs of every length modulo 4, empty ones included.
    for (size_t n = 0; n < 9; ++n) {
        // The address is one character longer than the string, so the two need different padding
        // in the same message. With n = 3, "/aaa" fills four bytes and its NUL forces a second
        // word, while "bbb" and its NUL fit in one.
        cases.push_back({"/" + std::string(n, 'a'), {OscArg::string(std::string(n, 'b'))}});
        // The integer after the blob shows that the reader skips exactly the right padding: for n
        // = 5 it must step over three NULs to find the 7.
        cases.push_back({"/blob", {OscArg::bytes(std::vector<uint8_t>(n, 0xab)), OscArg::int32(7)}});
    }
    // NaN compares unequal to itself, so the final EXPECT_EQ depends on message equality that
    // accepts matching NaN arguments.
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"/ints", {OscArg::int32(std::numeric_limits<int32_t>::min()),
                               OscArg::int32(std::numeric_limits<int32_t>::max()),
                               OscArg::int64(std::numeric_limits<int64_t>::min()),
                               OscArg::int64(std::numeric_limits<int64_t>::max())}});
    cases.push_back({"/floats", {OscArg::float32(nanF), OscArg::float32(-0.0f),
                                 OscArg::float32(std::numeric_limits<float>::infinity()),
                                 OscArg::float32(std::numeric_limits<float>::denorm_min()), OscArg::float64(nanD),
                                 OscArg::float64(-std::numeric_limits<double>::max())}});
    // The name holds UTF-8 bytes above 0x7f, which must pass through unchanged; padding counts
    // bytes, not characters.
    cases.push_back({"/live/track/name", {OscArg::int32(3), OscArg::string("Caf\xc3\xa9 \xe2\x99\xab"),
                                          OscArg::nil(), OscArg::boolean(true)}});
    // Leading zeros would end a string, but a blob's extent comes from its size field, so all five
    // bytes must return.
    cases.push_back({"/bytes", {OscArg::bytes({0, 0, 0, 0, 0xff})}});

    for (const auto& m : cases) {
        SCOPED_TRACE(::testing::PrintToString(m));
        const auto wire = encodeMessage(m);
        EXPECT_EQ(wire.size() % 4, 0u);
        const auto decoded = decodePacket(wire);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        ASSERT_EQ(decoded.messages.size(), 1u);
        EXPECT_EQ(decoded.messages[0], m);
    }
}

namespace {
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> wire;
    const char* reason; // a part of the decoder's error text
};

// Wraps one valid message in depth bundles; depth 0 gives the bare message. Each layer adds 20
// bytes (8 for the tag, 8 for the time tag, 4 for the element size) and is valid by itself, so
// only the depth can cause a rejection.
std::vector<uint8_t> nestedBundles(int depth)
{
    auto wire = encodeMessage({"/deep", {}});
    for (int k = 0; k < depth; ++k)
        wire = encodeBundle({wire});
    return wire;
}

// A bundle start with no elements: 8 bytes of tag and an 8-byte time tag of value 1. Cases append
// a size field and element data to it.
const std::vector<uint8_t> header = text(std::string("#bundle\0\0\0\0\0\0\0\0\1", 16));
} // namespace

TEST(OscCodec, MalformedDatagramsAreRejectedWithTheRuleTheyBreak)
{
    // Each entry keeps the bytes before its flaw well formed, so that the intended check is the
    // one that fires. The negative blob size is -4, a multiple of 4, and the oversized one claims
    // 64 bytes where 4 remain. For the element past the end, the size says 16 but the message has
    // 8 bytes. In the mixed bundle "/ok" is valid, yet the later element without type tags must
    // discard it too.
    const std::vector<MalformedCase> cases = {
        {"empty", {}, "empty"},
        {"size not a multiple of 4", text(std::string("/a\0", 3)), "multiple of 4"},
        {"address without '/'", text(std::string("a\0\0\0,\0\0\0", 8)), "'/'"},
        {"empty address", text(std::string("\0\0\0\0,\0\0\0", 8)), "'/'"},
        {"address without NUL", text("/abcdefg"), "address has no terminating NUL"},
        {"address padding not NUL", text(std::string("/a\0x,\0\0\0", 8)), "address padding is not NUL"},
        {"type tags missing", text(std::string("/a\0\0", 4)), "missing"},
        {"type tags without ','", text(std::string("/a\0\0i\0\0\0\0\0\0\1", 12)), "','"},
        {"unknown type tag", text(std::string("/a\0\0,x\0\0\0\0\0\1", 12)), "unsupported type tag 'x'"},
        {"array tags", text(std::string("/a\0\0,[i]\0\0\0\0\0\0\0\1", 16)), "unsupported type tag '['"},
        {"int32 missing", text(std::string("/a\0\0,i\0\0", 8)), "4-byte"},
        {"int64 cut short", text(std::string("/a\0\0,h\0\0\0\0\0\1", 12)), "8-byte"},
        {"double missing", text(std::string("/a\0\0,d\0\0", 8)), "8-byte"},
        {"string argument without NUL", text(std::string("/a\0\0,s\0\0abcd", 12)), "string argument has no"},
        {"string padding not NUL", text(std::string("/a\0\0,s\0\0ab\0z", 12)), "string argument padding"},
        {"blob size negative", join({text(std::string("/a\0\0,b\0\0", 8)), bytes({0xff, 0xff, 0xff, 0xfc})}),
         "negative"},
        {"blob size past the end", join({text(std::string("/a\0\0,b\0\0", 8)), bytes({0, 0, 0, 0x40, 1, 2, 3, 4})}),
         "past the datagram"},
        {"blob size field missing", text(std::string("/a\0\0,b\0\0", 8)), "4-byte"},
        {"blob padding not NUL", join({text(std::string("/a\0\0,b\0\0", 8)), bytes({0, 0, 0, 1, 9, 0, 7, 0})}),
         "blob padding is not NUL"},
        {"bytes after the last argument", join({encodeMessage({"/a", {OscArg::int32(1)}}), bytes({0, 0, 0, 0})}),
         "left after"},
        {"bundle time tag cut short", text(std::string("#bundle\0\0\0\0\0", 12)), "8-byte"},
        {"bundle element size not a multiple of 4",
         join({header, bytes({0, 0, 0, 6}), encodeMessage({"/a", {}})}), "positive multiple of 4"},
        {"bundle element of size 0", join({header, bytes({0, 0, 0, 0})}), "positive multiple of 4"},
        {"bundle element past the end", join({header, bytes({0, 0, 0, 16}), encodeMessage({"/a", {}})}),
         "runs past"},
        {"bundle with one bad element among good ones",
         join({header, bytes({0, 0, 0, 8}), encodeMessage({"/ok", {}}), bytes({0, 0, 0, 4}),
               text(std::string("/a\0\0", 4))}),
         "bundle element: type tag string is missing"},
        {"bundles nested too deeply", nestedBundles(12), "too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodePacket(c.wire);
        EXPECT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.messages.empty()) << "a rejected datagram must yield no message";
        // Matching part of the text ties each case to its rule; a rejection for another reason
        // fails here. Rewording a decoder error therefore means updating this table.
        EXPECT_NE(decoded.error.find(c.reason), std::string::npos) << "error was: " << decoded.error;
    }
}

TEST(OscCodec, EveryCutShortMessageIsRejected)
{
    // The message ends in a double, which needs no padding, so every shorter prefix loses argument
    // data or something before it.
    const auto wire = encodeMessage({"/live/clip/info", {OscArg::int32(4), OscArg::string("loop"),
                                                         OscArg::bytes({1, 2, 3}), OscArg::float64(0.5)}});
    // Lengths divisible by 4 matter most: they pass the size check and have to be caught while
    // parsing. Length 0 is included.
    for (size_t n = 0; n < wire.size(); ++n) {
        const auto decoded = decodePacket(wire.data(), n);
        EXPECT_FALSE(decoded.ok()) << "accepted the first " << n << " bytes";
    }
}

// Mutated datagrams must never crash the decoder, and whatever it accepts must
// be the one canonical encoding of what it decoded (padding NUL, nothing left over).
TEST(OscCodec, MutatedDatagramsAreRejectedOrCanonical)
{
    const auto seed = encodeMessage({"/live/track", {OscArg::int32(2), OscArg::string("abc"), OscArg::float32(0.25f),
                                                     OscArg::bytes({7, 7}), OscArg::int64(9), OscArg::boolean(true)}});
    // A fixed start value makes every run try the same mutations, so a failure can be repeated.
    // The generator relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t state = 12345;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        auto wire = seed;
        // One to three byte writes per round; they may hit the same position or write the value
        // already there. New values come from the top eight bits because the low bits of such a
        // generator repeat quickly.
        const int flips = 1 + int(next() % 3);
        for (int k = 0; k < flips; ++k)
            wire[next() % wire.size()] = uint8_t(next() >> 24);
        // Some rounds also cut the datagram to a length from 0 up to its full size.
        if (next() % 4 == 0)
            wire.resize(next() % (wire.size() + 1));
        const auto decoded = decodePacket(wire);
        if (!decoded.ok())
            continue;
        ++accepted;
        // Three overwritten bytes cannot turn "/live/tr" into "#bundle" and its NUL, as all eight
        // bytes differ, so an accepted packet is a single message.
        ASSERT_EQ(decoded.messages.size(), 1u);
        // Comparing bytes rather than messages catches leniency: if the decoder ignored a nonzero
        // padding byte, encoding again would write NUL there and differ.
        EXPECT_EQ(encodeMessage(decoded.messages[0]), wire) << decoded.messages[0];
    }
    EXPECT_GT(accepted, 0u) << "no mutation survived: the check above never ran";
}
