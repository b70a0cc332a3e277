/*
 * Uploads Hap frames to OpenGL textures and reads the texels back to check them. One group decodes
 * generated movies and compares each frame with a reference picture; the other builds frames by
 * hand to reach odd sizes, a second plane and unusable input. Both go through setDecodedFrame()
 * and then query the same upload object for validity, sizes and texture names. Reading back needs
 * the texture's real width, since rows are cut out of one flat buffer.
 */
#include "renderer/HapPixelBufferTexture.h"
#include "tests/media/HapReference.h"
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
    // The backingWidth passed in must be the texture's full width, because it is the row stride
    // used below; w and h may be smaller but not larger than the texture. This first size is
    // provisional and is replaced once GL has reported the height.
    std::vector<Rgba8> all(size_t(backingWidth) * size_t(backingWidth) * 4);
    GLint backingHeight = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &backingHeight);
    all.resize(size_t(backingWidth) * size_t(backingHeight));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL writes the whole level, not just the wanted corner, so the buffer has to hold every
    // backing row before this call. The texture stays bound afterwards.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    std::vector<Rgba8> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), all.begin() + long(y) * backingWidth, all.begin() + long(y) * backingWidth + w);
    return out;
}

// Scaled YCoCg to RGB, as the Hap Q conversion pass does it.
Rgba8 fromYCoCg(const Rgba8& t)
{
    // Red carries Co, green Cg, blue the scale and alpha the luma. Both chroma values are stored
    // around 128, so 128 stands for zero.
    const double co = t.r / 255.0 - 128.0 / 255.0, cg = t.g / 255.0 - 128.0 / 255.0;
    // This comes to blue / 8 + 1, so a blue of 0 leaves the chroma alone and 8 halves it. For the
    // texel {144, 128, 8, 200} the scale is 2 and Co shrinks from 16 to 8, which gives the colour
    // 208, 200, 192.
    const double scale = (t.b / 255.0) * (255.0 / 8.0) + 1.0;
    const double y = t.a / 255.0, c = co / scale, g = cg / scale;
    // Clamping comes before the conversion to a byte, since sums such as y + c - g can leave the
    // range 0 to 1 and would otherwise wrap.
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return Rgba8{byte(y + c - g), byte(y + g), byte(y - c - g), 255};
}

// The name becomes the suffix of the generated test, so it may hold only characters that
// GoogleTest accepts there. The ycocg flag marks texels that need fromYCoCg() before they can be
// compared as RGB.
struct UploadCase {
    const char* name;
    MovieCodec codec;
    bool ycocg;
};

class HapUploads : public GlTest, public ::testing::WithParamInterface<UploadCase> {};

// Every frame's texels match FFmpeg's own Hap decoder, the right way up.
TEST_P(HapUploads, MatchFfmpegsDecoder)
{
    TestMovies movies;
    MovieRecipe recipe;
    recipe.codec = GetParam().codec;
    recipe.frames = 3;
    recipe.chunks = 2;
    const HapReference reference(movies.movie(recipe));
    ASSERT_EQ(reference.frames.size(), 3u);
    // One upload object takes all three frames, so that the test can also see whether the texture
    // is kept between frames of equal size and format.
    HapPixelBufferTexture upload;
    GLuint firstName = 0;
    for (size_t index = 0; index < reference.frames.size(); ++index) {
        upload.setDecodedFrame(reference.frames[index].frame);
        ASSERT_TRUE(upload.isValid());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(upload.textureWidth(0), 64u);
        EXPECT_EQ(upload.textureHeight(0), 48u);
        EXPECT_EQ(upload.width(), 64u);
        EXPECT_EQ(upload.height(), 48u);
        if (index == 0)
            firstName = upload.textureName(0);
        EXPECT_EQ(upload.textureName(0), firstName) << "reused";

        // For Hap Q the texture still holds YCoCg values after the upload, so the conversion is
        // done here on the CPU before the comparison.
        auto got = texels(upload.textureName(0), 64, 64, 48);
        if (GetParam().ycocg)
            for (auto& texel : got)
                texel = fromYCoCg(texel);
        expectPicture(got, reference.frames[index].picture, 64, 48, 4, GetParam().ycocg, "frame " + std::to_string(index));
        // Index 64 + 1 is the texel at column 1 of row 1. A picture stored upside down would not
        // have its white marker there.
        EXPECT_TRUE(near(got[64 + 1], Rgba8{255, 255, 255, 255}, 6)) << "top-left marker " << got[64 + 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HapUploads,
                         ::testing::Values(UploadCase{"Hap", MovieCodec::Hap, false},
                                           UploadCase{"HapAlpha", MovieCodec::HapAlpha, false},
                                           UploadCase{"HapQ", MovieCodec::HapQ, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a one-plane frame whose bytes are filler, for tests that look at sizes and errors and not
// at the picture. A shortBy above 0 leaves the plane that many bytes too small.
std::shared_ptr<platform::hap::Frame> syntheticFrame(int w, int h, uint32_t pixelFormat, platform::hap::TextureFormat format, size_t shortBy = 0)
{
    auto f = std::make_shared<platform::hap::Frame>();
    f->width = w;
    f->height = h;
    // Rounds up to whole 4 x 4 blocks: 1918 gives 1921 / 4 = 480 blocks and so 1920, while 1920
    // itself stays as it is.
    f->dxtWidth = (w + 3) / 4 * 4;
    f->dxtHeight = (h + 3) / 4 * 4;
    f->planeCount = 1;
    f->planes[0].pixelFormat = pixelFormat;
    f->planes[0].format = format;
    f->planes[0].data.assign(size_t(platform::hap::textureDataSize(format, uint64_t(w), uint64_t(h))) - shortBy, 0x55);
    return f;
}

class HapUploadTexture : public GlTest {};

TEST_F(HapUploadTexture, OddPictureInsideItsBlockGrid)
{
    HapPixelBufferTexture upload;
    upload.setDecodedFrame(syntheticFrame(1918, 1078, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1));
    ASSERT_TRUE(upload.isValid());
    // The picture size keeps the odd edge, while the texture size below covers the complete
    // blocks.
    EXPECT_EQ(upload.width(), 1918u);
    EXPECT_EQ(upload.height(), 1078u);
    EXPECT_EQ(upload.textureWidth(0), 1920u) << "the block grid";
    EXPECT_EQ(upload.textureHeight(0), 1080u);
    // A larger frame replaces the texture; one of another format does too.
    upload.setDecodedFrame(syntheticFrame(2100, 8, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1));
    EXPECT_EQ(upload.textureWidth(0), 2100u);
    EXPECT_EQ(upload.textureHeight(0), 8u);
    upload.setDecodedFrame(syntheticFrame(64, 64, platform::hap::kPixelRGTC1, platform::hap::TextureFormat::RGTC1));
    EXPECT_TRUE(upload.isValid());
    // A width of 64 and not 2100 shows that the new format brought a new texture, even though the
    // frame is smaller than the last one.
    EXPECT_EQ(upload.textureWidth(0), 64u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Hap Q Alpha: a YCoCg DXT5 plane and an RGTC1 alpha plane, each in its own
// texture; the alpha plane reads back as the values it was built from.
TEST_F(HapUploadTexture, HapQAlphaGivesTwoPlanes)
{
    auto f = syntheticFrame(8, 8, platform::hap::kPixelYCoCgAlpha, platform::hap::TextureFormat::YCoCgDXT5);
    f->planeCount = 2;
    f->planes[1].pixelFormat = platform::hap::kPixelYCoCgAlpha;
    f->planes[1].format = platform::hap::TextureFormat::RGTC1;
    // RGTC1 blocks of one value each: red0 = red1 = v, every index 0.
    const uint8_t values[4] = {10, 90, 170, 250};
    // An 8 x 8 plane has four blocks of 8 bytes, stored left to right and then downwards. Index 0
    // selects red0, so every texel of a block decodes to exactly v.
    for (uint8_t v : values)
        f->planes[1].data.insert(f->planes[1].data.end(), {v, v, 0, 0, 0, 0, 0, 0});
    HapPixelBufferTexture upload;
    upload.setDecodedFrame(f);
    ASSERT_TRUE(upload.isValid());
    ASSERT_EQ(upload.textureCount(), 2);
    EXPECT_NE(upload.textureName(1), 0u);
    EXPECT_NE(upload.textureName(1), upload.textureName(0));
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, upload.textureName(1));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_COMPRESSED_RED_RGTC1);
    // Texel 4 starts the second block of the top row; 4 * 8 = 32 is the first texel of row 4,
    // where the lower two blocks begin.
    const auto alpha = texels(upload.textureName(1), 8, 8, 8);
    EXPECT_EQ(alpha[0].r, 10);  // block (0, 0)
    EXPECT_EQ(alpha[4].r, 90);  // block (1, 0)
    EXPECT_EQ(alpha[4 * 8].r, 170);
    EXPECT_EQ(alpha[4 * 8 + 4].r, 250);
}

TEST_F(HapUploadTexture, UnusableFramesAreReportedAndGiveNothing)
{
    const std::string where = "-[HapPixelBufferTexture setDecodedFrame:]";
    auto notMultiple = syntheticFrame(8, 8, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1);
    // The value 10 is not a multiple of 4, so it breaks the block grid on purpose.
    notMultiple->dxtWidth = 10;
    auto huge = syntheticFrame(8, 8, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1);
    // Only the stated width grows, to 1048576; the data remains that of an 8 x 8 frame, so no
    // large buffer is needed.
    huge->dxtWidth = 1 << 20;
    struct Case {
        std::shared_ptr<platform::hap::Frame> frame;
        std::vector<std::string> messages;
    };
    // The DXT5 frame needs 2 x 2 blocks of 16 bytes, 64 in all, and is given 63. In the BC7 case
    // the hex digits 42 43 37 41 are the ASCII codes of the letters in the second message.
    const Case cases[] = {
        {nullptr, {"\t\terr: decodedFrame nil, bailing. " + where}},
        {notMultiple, {"\t\terr: width isn't a multiple of 4, bailing. " + where}},
        {syntheticFrame(8, 8, platform::hap::kPixelBC7, platform::hap::TextureFormat::BC7),
         {"\t\terr: unrecognized pixel format (42433741) at index 0 in " + where, "\t\tpixel format fourcc is, BC7A"}},
        {syntheticFrame(8, 8, platform::hap::kPixelDXT5, platform::hap::TextureFormat::DXT5, 1),
         {"\t\terr: new data length incorrect, 64 vs 63 in " + where}},
        {huge, {"\t\terr: frame of 1048576 x 8 exceeds the largest texture size"}},
    };
    for (const auto& c : cases) {
        ConsoleRecorder console;
        HapPixelBufferTexture upload;
        // A good frame goes first, so the checks after the bad one prove that the earlier texture
        // and size are dropped and not left showing. The recorder is already running, so an error
        // from this upload would upset the message count.
        upload.setDecodedFrame(syntheticFrame(8, 8, platform::hap::kPixelDXT1, platform::hap::TextureFormat::DXT1));
        ASSERT_TRUE(upload.isValid());
        upload.setDecodedFrame(c.frame);
        EXPECT_FALSE(upload.isValid());
        EXPECT_EQ(upload.textureName(0), 0u);
        EXPECT_EQ(upload.width(), 0u);
        ConsoleRecorder::waitFor([] { return false; }, 0.03);
        ASSERT_EQ(console.errors().size(), c.messages.size()) << ::testing::PrintToString(console.errors());
        // Only the start of each message is compared, as a message may go on after the listed
        // text. The count asserted above keeps the index within both lists.
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(console.errors()[i].substr(0, c.messages[i].size()), c.messages[i]);
    }
}

} // namespace
