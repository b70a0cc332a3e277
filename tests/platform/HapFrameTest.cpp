/*
 * Feeds Hap packets to readFrame and checks the codes and planes that come out, or that the packet
 * is refused with a reason. The packets are put together by hand for an 8 x 8 picture from nested
 * sections, so a case can break one thing in an otherwise sound frame. The patterns below serve as
 * both packet content and expected planes, which makes the comparison byte for byte. The last
 * tests go through HapFrameReader on movies made from a recipe and also check frame times and
 * count.
 */
#include "platform/hap/HapFrame.h"
#include "platform/hap/HapFrameReader.h"
#include "tests/platform/HapSections.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Largest width or height readFrame is told to accept; a picture of kMax + 1 must be refused.
constexpr int kMax = 16384;

// 8 x 8 pictures: four blocks.
const Bytes kDxt1 = texturePattern(32, 1);
// Sixteen bytes a block against eight for DXT1 and RGTC1: 4 x 16 = 64 here, 4 x 8 = 32 there.
const Bytes kDxt5 = texturePattern(64, 2);
const Bytes kRgtc = texturePattern(32, 3);

// A packet and what readFrame must make of it, with the planes in the order the frame gives them,
// not the order they have in the packet.
struct GoodFrame {
    const char* name;
    Bytes packet;
    uint32_t codec;
    uint32_t pixelFormat;
    std::vector<Bytes> planes;
};

class HapGoodFrames : public ::testing::TestWithParam<GoodFrame> {};

TEST_P(HapGoodFrames, GiveTheirPlanes)
{
    const GoodFrame& c = GetParam();
    platform::hap::Frame frame;
    std::string error;
    ASSERT_TRUE(platform::hap::readFrame(c.packet.data(), c.packet.size(), 8, 8, kMax, frame, error)) << error;
    EXPECT_EQ(frame.codecType, c.codec);
    // Must end the test on a mismatch, as the loop indexes c.planes up to frame.planeCount.
    ASSERT_EQ(frame.planeCount, int(c.planes.size()));
    for (int i = 0; i < frame.planeCount; ++i) {
        // One code stands for the whole frame: both planes of a HapQAlpha frame carry
        // kPixelYCoCgAlpha.
        EXPECT_EQ(frame.planes[i].pixelFormat, c.pixelFormat);
        EXPECT_EQ(frame.planes[i].data, c.planes[size_t(i)]) << "plane " << i;
    }
}

// The low half of a type byte picks the texture format and the high half how it is stored: 0xAF
// and 0xBF are the same texture, plain and Snappy. The BC7 case can borrow kDxt5 because both
// formats take 16 bytes a block. In the reversed case alpha comes first and an unknown section
// follows, yet colour must still be plane 0 and alpha plane 1.
INSTANTIATE_TEST_SUITE_P(
    Sections, HapGoodFrames,
    ::testing::Values(
        GoodFrame{"Dxt1Plain", section(0xAB, kDxt1), platform::hap::kCodecHap, platform::hap::kPixelDXT1, {kDxt1}},
        GoodFrame{"LongHeader", section(0xAB, kDxt1, true), platform::hap::kCodecHap, platform::hap::kPixelDXT1, {kDxt1}},
        GoodFrame{"Dxt5Snappy", section(0xBE, snappyCompress(kDxt5)), platform::hap::kCodecHapAlpha, platform::hap::kPixelDXT5, {kDxt5}},
        GoodFrame{"YCoCgChunked", chunkedImage(0xF, kDxt5, 3, false), platform::hap::kCodecHapQ, platform::hap::kPixelYCoCgDXT5, {kDxt5}},
        GoodFrame{"ChunkOffsets", chunkedImage(0xB, kDxt1, 4, true), platform::hap::kCodecHap, platform::hap::kPixelDXT1, {kDxt1}},
        GoodFrame{"AlphaOnly", section(0xA1, kRgtc), platform::hap::kCodecHapAlphaOnly, platform::hap::kPixelRGTC1, {kRgtc}},
        GoodFrame{"Bc7KeepsItsOwnCode", section(0xAC, kDxt5), platform::hap::kCodecHapR, platform::hap::kPixelBC7, {kDxt5}},
        GoodFrame{"HapQAlpha", section(0x0D, join({section(0xBF, snappyCompress(kDxt5)), section(0xA1, kRgtc)})),
                  platform::hap::kCodecHapQAlpha, platform::hap::kPixelYCoCgAlpha, {kDxt5, kRgtc}},
        GoodFrame{"HapQAlphaReversedWithUnknownSection",
                  section(0x0D, join({section(0xA1, kRgtc), section(0x77, {1, 2, 3}), section(0xAF, kDxt5)})),
                  platform::hap::kCodecHapQAlpha, platform::hap::kPixelYCoCgAlpha, {kDxt5, kRgtc}}),
    [](const auto& info) { return std::string(info.param.name); });

// Chunks placed out of order through the offset table land in table order.
TEST(HapFrame, ChunkOffsetsNeedNotFollowEachOther)
{
    const Bytes a(kDxt1.begin(), kDxt1.begin() + 16), b(kDxt1.begin() + 16, kDxt1.end());
    // Offsets count from the first byte after the instructions. The data there is b, then a, so
    // the first chunk (offset 16) is a and the second (offset 0) is b, which gives a, b: the
    // original texture.
    const Bytes instructions = join({section(0x02, {0x0A, 0x0A}), section(0x03, le32({16, 16})), section(0x04, le32({16, 0}))});
    const Bytes packet = section(0xCB, join({section(0x01, instructions), b, a}));
    platform::hap::Frame frame;
    std::string error;
    ASSERT_TRUE(platform::hap::readFrame(packet.data(), packet.size(), 8, 8, kMax, frame, error)) << error;
    EXPECT_EQ(frame.planes[0].data, kDxt1);
}

struct BadFrame {
    const char* name;
    Bytes packet;
    int width = 8, height = 8;
};

class HapBadFrames : public ::testing::TestWithParam<BadFrame> {};

TEST_P(HapBadFrames, AreRefusedWithAReason)
{
    const BadFrame& c = GetParam();
    platform::hap::Frame frame;
    std::string error;
    EXPECT_FALSE(platform::hap::readFrame(c.packet.data(), c.packet.size(), c.width, c.height, kMax, frame, error));
    EXPECT_FALSE(error.empty());
    // A refused packet must leave no planes to use, even if an image in it was read before the
    // fault was found.
    EXPECT_EQ(frame.planeCount, 0);
}

// The same packets under a header claiming the largest picture: refusing
// them must not first make room for its 268 MB of texture.
TEST_P(HapBadFrames, UnderAHugePictureSizeAllocateLittle)
{
    const BadFrame& c = GetParam();
    // These cases are bad only by their size, which this test replaces with kMax.
    if (c.width != 8 || c.height != 8)
        GTEST_SKIP() << "a size case of its own";
    platform::hap::Frame frame;
    std::string error;
    EXPECT_FALSE(platform::hap::readFrame(c.packet.data(), c.packet.size(), kMax, kMax, kMax, frame, error));
    // Capacity, unlike size, still shows a buffer that was grown and then cleared. The loop covers
    // the whole array since planeCount is 0 after a refusal.
    for (const auto& plane : frame.planes)
        EXPECT_LT(plane.data.capacity(), size_t(1) << 20);
}

// Writes the tables as given, without checking that they agree, so that the cases can contradict
// themselves. Empty offsets leave the 0x04 section out altogether, while empty compressors or
// sizes still give a section with nothing in it.
Bytes chunked(const Bytes& compressors, const Bytes& sizes, const Bytes& offsets, const Bytes& data)
{
    Bytes instructions = join({section(0x02, compressors), section(0x03, sizes)});
    if (!offsets.empty())
        instructions = join({instructions, section(0x04, offsets)});
    return section(0xCB, join({section(0x01, instructions), data}));
}

Bytes cut(Bytes b, size_t keep)
{
    b.resize(keep);
    return b;
}

// Several cases pass a simple check and must fail a later one. In ChunkOffsetWrapsIn32Bits the
// sizes add up to the right 32 bytes, but 0xFFFFFFF8 + 16 is 8 in 32-bit arithmetic and would look
// in range. In ChunksHoldTooMuch both chunks lie inside the data, at the same offset, yet give 64
// bytes for a 32-byte texture. SnappyCorrupt announces the right length, 32, before its broken
// content.
INSTANTIATE_TEST_SUITE_P(
    Sections, HapBadFrames,
    ::testing::Values(
        BadFrame{"Empty", {}},
        BadFrame{"HeaderCut", {0x20, 0, 0}},
        BadFrame{"LongHeaderCut", {0, 0, 0, 0xAB, 32, 0}},
        BadFrame{"SectionOverrunsPacket", cut(section(0xAB, kDxt1), 30)},
        BadFrame{"LongSizeOverrunsPacket", join({Bytes{0, 0, 0, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF}, kDxt1})},
        BadFrame{"DataOneByteShort", section(0xAB, cut(kDxt1, 31))},
        BadFrame{"DataOneByteLong", section(0xAB, join({kDxt1, {0}}))},
        BadFrame{"SnappyOfWrongLength", section(0xBB, snappyCompress(kDxt5))},
        BadFrame{"SnappyCorrupt", section(0xBB, Bytes{32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        BadFrame{"UnknownTopSection", section(0x42, kDxt1)},
        BadFrame{"NoDecodeInstructions", section(0xCB, join({section(0x02, {0x0A}), kDxt1}))},
        BadFrame{"TablesOfDifferentLengths", chunked({0x0A, 0x0A}, le32({32}), {}, kDxt1)},
        BadFrame{"OffsetTableOfOtherLength", chunked({0x0A}, le32({32}), le32({0, 0}), kDxt1)},
        BadFrame{"NoChunks", chunked({}, {}, {}, kDxt1)},
        BadFrame{"ChunkBeyondFrameData", chunked({0x0A}, le32({33}), {}, kDxt1)},
        BadFrame{"ChunkOffsetWrapsIn32Bits", chunked({0x0A, 0x0A}, le32({16, 16}), le32({0, 0xFFFFFFF8u}), kDxt1)},
        BadFrame{"ChunksHoldTooLittle", chunked({0x0A}, le32({16}), {}, kDxt1)},
        BadFrame{"ChunksHoldTooMuch", chunked({0x0A, 0x0A}, le32({32, 32}), le32({0, 0}), kDxt1)},
        BadFrame{"SnappyChunkTooLong", chunked({0x0B}, le32({uint32_t(snappyCompress(kDxt5).size())}), {}, snappyCompress(kDxt5))},
        BadFrame{"UnknownCompressor", chunked({0x0C}, le32({32}), {}, kDxt1)},
        BadFrame{"TwoColourImages", section(0x0D, join({section(0xAB, kDxt1), section(0xAB, kDxt1)}))},
        BadFrame{"ThreeImages", section(0x0D, join({section(0xAF, kDxt5), section(0xA1, kRgtc), section(0xA1, kRgtc)}))},
        BadFrame{"NoImageInMultiple", section(0x0D, section(0x77, {1}))},
        BadFrame{"LargerThanTheGpuTakes", section(0xAB, kDxt1), kMax + 1, 8},
        BadFrame{"NoPictureSize", section(0xAB, kDxt1), 0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HapFrame, PictureIsRoundedUpToWholeBlocks)
{
    const Bytes texture = texturePattern(platform::hap::textureDataSize(platform::hap::TextureFormat::DXT1, 6, 10));
    // 6 x 10 pixels need 2 x 3 blocks of 8 bytes, 48 in all. The frame keeps 6 as its width and
    // reports the padded 8 x 12 apart.
    EXPECT_EQ(texture.size(), 2u * 3u * 8u);
    const Bytes packet = section(0xAB, texture);
    platform::hap::Frame frame;
    std::string error;
    ASSERT_TRUE(platform::hap::readFrame(packet.data(), packet.size(), 6, 10, kMax, frame, error)) << error;
    EXPECT_EQ(frame.width, 6);
    EXPECT_EQ(frame.dxtWidth, 8);
    EXPECT_EQ(frame.dxtHeight, 12);
}

// Frames as FFmpeg's encoder writes them, whole and in chunks, with and
// without Snappy.
struct EncodedMovie {
    const char* name;
    MovieRecipe recipe;
    uint32_t codec;
    uint32_t pixelFormat;
    platform::hap::TextureFormat format;
};

class HapEncodedMovies : public ::testing::TestWithParam<EncodedMovie> {};

TEST_P(HapEncodedMovies, EveryFrameReads)
{
    TestMovies movies;
    const EncodedMovie& c = GetParam();
    platform::hap::HapFrameReader reader(movies.movie(c.recipe), kMax);
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    platform::hap::Frame frame;
    platform::MediaTime time;
    std::string error;
    int frames = 0;
    for (;;) {
        const auto result = reader.next(frame, time, error);
        if (result == platform::hap::HapFrameReader::Result::End)
            break;
        // Ends the test on an error result, which would otherwise keep the loop going.
        ASSERT_EQ(result, platform::hap::HapFrameReader::Result::Frame) << error;
        EXPECT_EQ(frame.codecType, c.codec);
        EXPECT_EQ(frame.planes[0].pixelFormat, c.pixelFormat);
        // For 64 x 48, 16 x 12 blocks: 1536 bytes as DXT1, 3072 as DXT5.
        EXPECT_EQ(frame.planes[0].data.size(), platform::hap::textureDataSize(c.format, 64, 48));
        EXPECT_EQ(time, platform::MediaTime::make(frames, c.recipe.fps)) << time.value << "/" << time.timescale;
        ++frames;
    }
    // Without this, a reader that reports End too early would pass.
    EXPECT_EQ(frames, c.recipe.frames);
}

// Fields not set here, such as fps, keep the defaults of MovieRecipe.
MovieRecipe hapRecipe(MovieCodec codec, int chunks, bool snappy)
{
    MovieRecipe s;
    s.codec = codec;
    s.frames = 4;
    s.chunks = chunks;
    s.snappy = snappy;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, HapEncodedMovies,
    ::testing::Values(
        EncodedMovie{"Hap", hapRecipe(MovieCodec::Hap, 1, true), platform::hap::kCodecHap, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1},
        EncodedMovie{"HapUncompressed", hapRecipe(MovieCodec::Hap, 1, false), platform::hap::kCodecHap, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1},
        EncodedMovie{"HapChunks", hapRecipe(MovieCodec::Hap, 4, true), platform::hap::kCodecHap, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1},
        EncodedMovie{"HapAlpha", hapRecipe(MovieCodec::HapAlpha, 2, true), platform::hap::kCodecHapAlpha, platform::hap::kPixelDXT5, platform::hap::TextureFormat::DXT5},
        EncodedMovie{"HapQ", hapRecipe(MovieCodec::HapQ, 3, true), platform::hap::kCodecHapQ, platform::hap::kPixelYCoCgDXT5, platform::hap::TextureFormat::YCoCgDXT5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HapFrameReader, RefusesOtherCodecs)
{
    TestMovies movies;
    // The default recipe is not a Hap movie; the refusal shows in isOpen and error, not as an
    // exception.
    platform::hap::HapFrameReader reader(movies.movie({}), kMax);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.error(), "not a Hap movie");
}

} // namespace
