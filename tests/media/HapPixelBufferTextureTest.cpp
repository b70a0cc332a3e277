/*
 * Checks how decoded Hap frames end up in GL textures. Generated movies are read by the Hap frame
 * reader, uploaded, read back from the texture and compared pixel by pixel with FFmpeg's decoding
 * of the same file. Hand-built frames with filler data then cover texture sizes, replacement of
 * the texture and the errors for frames that cannot be used. Textures are bound and read back
 * directly, so the tests need a current GL context.
 */
#include "media/HapPixelBufferTexture.h"
#include "platform/hap/HapFrameReader.h"
#include "platform/media/VideoDecoder.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/platform/TestMovies.h"
#include "tests/support/GlTest.h"

#include <algorithm>
#include <cmath>

using namespace testing_support;

namespace {

// The texture's top-left w x h texels, decompressed by GL, top row first.
std::vector<Rgba8> texels(GLuint texture, int backingWidth, int w, int h)
{
    std::vector<Rgba8> all(size_t(backingWidth) * size_t(backingWidth) * 4);
    GLint backingHeight = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &backingHeight);
    // glGetTexImage writes the whole level, so the buffer must cover the full backing size before
    // the picture's corner is copied out. For a 64 x 48 picture in a 64 x 64 texture that is 4096
    // texels, of which 3072 are returned.
    all.resize(size_t(backingWidth) * size_t(backingHeight));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    std::vector<Rgba8> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), all.begin() + long(y) * backingWidth, all.begin() + long(y) * backingWidth + w);
    return out;
}

// Scaled YCoCg to RGB, as the Hap Q conversion pass does it.
Rgba8 fromYCoCg(const Rgba8& t)
{
    // Chroma is stored around 128 and divided by a scale held in blue: 0 gives a scale of 1, 8
    // gives 2 and 255 gives 32.875. Luma sits in alpha, so the texel (128, 128, 0, 255) comes out
    // as opaque white.
    const double co = t.r / 255.0 - 128.0 / 255.0, cg = t.g / 255.0 - 128.0 / 255.0;
    const double scale = (t.b / 255.0) * (255.0 / 8.0) + 1.0;
    const double y = t.a / 255.0, c = co / scale, g = cg / scale;
    // The sums can fall outside 0 to 1; the clamp keeps them within what a uint8_t can hold.
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return Rgba8{byte(y + c - g), byte(y + g), byte(y - c - g), 255};
}

struct UploadCase {
    const char* name;
    MovieCodec codec;
    // Set when the texels hold scaled YCoCg. They are then converted before comparing, and alpha
    // is expected as 255 because that channel carried luma.
    bool ycocg;
};

class HapUploads : public GlTest, public ::testing::WithParamInterface<UploadCase> {};

// Every frame's texels match FFmpeg's own Hap decoder, the right way up.
TEST_P(HapUploads, MatchFfmpegsDecoder)
{
    TestMovies movies;
    MovieSpec spec;
    spec.codec = GetParam().codec;
    spec.frames = 3;
    spec.chunks = 2;
    const std::string path = movies.movie(spec);
    hap::HapFrameReader reader(path, 16384);
    media::VideoDecoder reference(path, media::VideoDecoder::Output::Bgra);
    ASSERT_TRUE(reader.isOpen() && reference.isOpen());
    HapPixelBufferTexture upload;
    GLuint firstName = 0;
    for (int index = 0; index < spec.frames; ++index) {
        auto frame = std::make_shared<hap::Frame>();
        media::MediaTime time;
        std::string error;
        ASSERT_EQ(reader.next(*frame, time, error), hap::HapFrameReader::Result::Frame) << error;
        upload.setDecodedFrame(frame);
        ASSERT_TRUE(upload.isValid());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(upload.textureWidth(0), 64u);
        EXPECT_EQ(upload.textureHeight(0), 64u);
        EXPECT_EQ(upload.width(), 64u);
        EXPECT_EQ(upload.height(), 48u);
        // Size and format stay the same through the movie, so later uploads must fill the first
        // texture and not create another.
        if (index == 0)
            firstName = upload.textureName(0);
        EXPECT_EQ(upload.textureName(0), firstName) << "reused";

        media::VideoFrame expected;
        // Advances in step with the reader, one frame each per pass, so both sides hold the same
        // picture.
        ASSERT_TRUE(reference.nextFrame(expected));
        const auto got = texels(upload.textureName(0), 64, 64, 48);
        int bad = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* e = expected.pixels + y * expected.stride + x * 4;
                const Rgba8 want{e[2], e[1], e[0], GetParam().ycocg ? uint8_t(255) : e[3]};
                const Rgba8 have = GetParam().ycocg ? fromYCoCg(got[size_t(y * 64 + x)]) : got[size_t(y * 64 + x)];
                // The count goes up only on a mismatch, so at most three pixels are reported for a
                // frame.
                if (!near(have, want, 4) && bad++ < 3)
                    ADD_FAILURE() << "frame " << index << " at " << x << "," << y << ": " << have << " vs " << want;
            }
        // Texel (1, 1) lies in the white marker. This check does not depend on FFmpeg's picture,
        // so it would also fail if both sides were upside down.
        const Rgba8 marker = GetParam().ycocg ? fromYCoCg(got[64 + 1]) : got[64 + 1];
        EXPECT_TRUE(near(marker, Rgba8{255, 255, 255, 255}, 6)) << "top-left marker " << marker;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HapUploads,
                         ::testing::Values(UploadCase{"Hap", MovieCodec::Hap, false},
                                           UploadCase{"HapAlpha", MovieCodec::HapAlpha, false},
                                           UploadCase{"HapQ", MovieCodec::HapQ, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a one-plane frame whose block grid is the picture size rounded up to multiples of 4: 1918
// x 1078 becomes 1920 x 1080. The data length follows from format and size, less `shortBy` bytes,
// which must not exceed it because the subtraction is unsigned. The filler bytes are no real
// picture, so these frames serve to check sizes and states, not colours.
std::shared_ptr<hap::Frame> syntheticFrame(int w, int h, uint32_t pixelFormat, hap::TextureFormat format, size_t shortBy = 0)
{
    auto f = std::make_shared<hap::Frame>();
    f->width = w;
    f->height = h;
    f->dxtWidth = (w + 3) / 4 * 4;
    f->dxtHeight = (h + 3) / 4 * 4;
    f->planeCount = 1;
    f->planes[0].pixelFormat = pixelFormat;
    f->planes[0].format = format;
    f->planes[0].data.assign(size_t(hap::textureDataSize(format, uint64_t(w), uint64_t(h))) - shortBy, 0x55);
    return f;
}

class HapUploadTexture : public GlTest {};

// The backing sizes are powers of two that cover the block grid: 1920 x 1080 needs 2048 x 2048,
// and a width of 2100 needs 4096. The reported picture size stays 1918 x 1078, without the
// padding.
TEST_F(HapUploadTexture, OddPictureInsideItsBlockGrid)
{
    HapPixelBufferTexture upload;
    upload.setDecodedFrame(syntheticFrame(1918, 1078, hap::kPixelDXT1, hap::TextureFormat::DXT1));
    ASSERT_TRUE(upload.isValid());
    EXPECT_EQ(upload.width(), 1918u);
    EXPECT_EQ(upload.height(), 1078u);
    EXPECT_EQ(upload.textureWidth(0), 2048u);
    EXPECT_EQ(upload.textureHeight(0), 2048u);
    // A larger frame replaces the texture; one of another format does too.
    upload.setDecodedFrame(syntheticFrame(2100, 8, hap::kPixelDXT1, hap::TextureFormat::DXT1));
    EXPECT_EQ(upload.textureWidth(0), 4096u);
    upload.setDecodedFrame(syntheticFrame(64, 64, hap::kPixelRGTC1, hap::TextureFormat::RGTC1));
    EXPECT_TRUE(upload.isValid());
    EXPECT_EQ(upload.textureWidth(0), 64u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(HapUploadTexture, UnusableFramesAreReportedAndGiveNothing)
{
    const std::string where = "-[HapPixelBufferTexture setDecodedFrame:]";
    auto notMultiple = syntheticFrame(8, 8, hap::kPixelDXT1, hap::TextureFormat::DXT1);
    notMultiple->dxtWidth = 10;
    auto huge = syntheticFrame(8, 8, hap::kPixelDXT1, hap::TextureFormat::DXT1);
    // Still a multiple of 4, so it passes the check that stops `notMultiple` and reaches the size
    // limit.
    huge->dxtWidth = 1 << 20;
    struct Case {
        std::shared_ptr<hap::Frame> frame;
        std::vector<std::string> messages;
    };
    // The DXT5 case is one byte short: 8 x 8 texels are four blocks of 16 bytes, hence 64 vs 63.
    const Case cases[] = {
        {nullptr, {"\t\terr: decodedFrame nil, bailing. " + where}},
        {notMultiple, {"\t\terr: width isn't a multiple of 4, bailing. " + where}},
        {syntheticFrame(8, 8, hap::kPixelBC7, hap::TextureFormat::BC7),
         {"\t\terr: unrecognized pixel format (42433741) at index 0 in " + where, "\t\tpixel format fourcc is, BC7A"}},
        {syntheticFrame(8, 8, hap::kPixelDXT5, hap::TextureFormat::DXT5, 1),
         {"\t\terr: new data length incorrect, 64 vs 63 in " + where}},
        {huge, {"\t\terr: frame of 1048576 x 8 exceeds the largest texture size"}},
    };
    for (const auto& c : cases) {
        ConsoleRecorder console;
        HapPixelBufferTexture upload;
        // A good frame goes first, so the checks below show that a bad one clears what was there,
        // not merely that nothing was ever set.
        upload.setDecodedFrame(syntheticFrame(8, 8, hap::kPixelDXT1, hap::TextureFormat::DXT1));
        ASSERT_TRUE(upload.isValid());
        upload.setDecodedFrame(c.frame);
        EXPECT_FALSE(upload.isValid());
        EXPECT_EQ(upload.textureName(0), 0u);
        EXPECT_EQ(upload.width(), 0u);
        // The condition is never met, so this waits the full 0.03 s and lets late or surplus
        // errors arrive before they are counted.
        ConsoleRecorder::waitFor([] { return false; }, 0.03);
        ASSERT_EQ(console.errors().size(), c.messages.size()) << ::testing::PrintToString(console.errors());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(console.errors()[i].substr(0, c.messages[i].size()), c.messages[i]);
    }
}

} // namespace
