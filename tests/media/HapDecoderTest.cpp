#include "media/HapDecoder.h"
#include "renderer/Processors.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/media/HapReference.h"
#include "tests/platform/TestMovies.h"
#include "renderer/GlState.h"
#include "renderer/UploadThreads.h"
#include "tests/renderer/RendererTest.h"

#include <atomic>
#include <thread>

using namespace testing_support;

namespace {

class HapDecoderTest : public renderer_testing::RendererTest {
protected:
    // The picture as players show it: drawn through the blend processor, as
    // it is (premultiplied, opacity 1) at `scale` times its size; rows from
    // the top.
    std::vector<Rgba8> picture(const std::shared_ptr<kestrava::lumaweave::Texture>& texture, int scale = 1)
    {
        const int w = texture->getWidth() * scale, h = texture->getHeight() * scale;
        auto target = renderer->CreateFbo({w, h});
        kestrava::lumaweave::BlendProcessor blend;
        blend.copy(target, texture, vec2{float(w), float(h)}, false, 1.0f);
        const auto rows = readPixels(idOf(target), 0, 0, w, h); // bottom row first
        std::vector<Rgba8> top;
        for (int y = h - 1; y >= 0; --y)
            top.insert(top.end(), rows.begin() + long(y) * w, rows.begin() + long(y + 1) * w);
        return top;
    }
};

struct DecodeCase {
    const char* name;
    MovieCodec codec;
    bool opaque;
};

class HapDecodedMovies : public HapDecoderTest, public ::testing::WithParamInterface<DecodeCase> {};

// Each frame, taken at its own time, reads back as FFmpeg's Hap decoder sees it.
TEST_P(HapDecodedMovies, MatchFfmpegsDecoderAtEveryFrameTime)
{
    TestMovies movies;
    MovieRecipe recipe;
    recipe.codec = GetParam().codec;
    recipe.frames = 4;
    recipe.chunks = 2;
    const HapReference reference(movies.movie(recipe));
    ASSERT_EQ(reference.frames.size(), 4u);
    HapDecoder decoder;
    for (const auto& entry : reference.frames)
        decoder.output()->enqueue(entry.time, entry.frame);
    for (int index = 0; index < recipe.frames; ++index) {
        const auto texture = decoder.frameTexture(platform::MediaTime::make(index, recipe.fps));
        ASSERT_TRUE(texture) << index;
        EXPECT_EQ(texture->getSize(), (ivec2{64, 48}));
        const auto got = picture(texture);
        expectPicture(got, reference.frames[size_t(index)].picture, 64, 48, 5, GetParam().opaque, "frame " + std::to_string(index));
        EXPECT_TRUE(near(got[size_t(2 * 64 + 2)], Rgba8{255, 255, 255, 255}, 6)) << "marker at the top left";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HapDecodedMovies,
                         ::testing::Values(DecodeCase{"Hap", MovieCodec::Hap, true},
                                           DecodeCase{"HapAlpha", MovieCodec::HapAlpha, false},
                                           DecodeCase{"HapQ", MovieCodec::HapQ, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One-colour DXT1 blocks: colour 0 the given RGB565, every index 0.
std::shared_ptr<platform::hap::Frame> solidFrame(int w, int h, uint16_t rgb565)
{
    auto f = std::make_shared<platform::hap::Frame>();
    f->codecType = platform::hap::kCodecHap;
    f->width = w;
    f->height = h;
    f->dxtWidth = (w + 3) / 4 * 4;
    f->dxtHeight = (h + 3) / 4 * 4;
    f->planeCount = 1;
    f->planes[0].pixelFormat = platform::hap::kPixelDXT1;
    const size_t blocks = size_t(f->dxtWidth / 4) * size_t(f->dxtHeight / 4);
    for (size_t i = 0; i < blocks; ++i)
        f->planes[0].data.insert(f->planes[0].data.end(), {uint8_t(rgb565), uint8_t(rgb565 >> 8), 0x00, 0x00, 0, 0, 0, 0});
    return f;
}

std::shared_ptr<platform::hap::Frame> whiteFrame(int w, int h) { return solidFrame(w, h, 0xFFFF); }

// The power-of-two plane texture holds the picture in its corner: sampling
// must stop at the picture's edge, not run into the unused rest.
TEST_F(HapDecoderTest, OddPictureIsSampledInsideItsPlane)
{
    HapDecoder decoder;
    decoder.output()->enqueue(platform::MediaTime::zero(), whiteFrame(1918, 1078));
    const auto texture = decoder.frameTexture(platform::MediaTime::zero());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), (ivec2{1918, 1078}));
    const auto got = picture(texture);
    for (auto [x, y] : {std::pair{0, 0}, {1917, 1077}, {1917, 0}, {0, 1077}, {959, 539}})
        EXPECT_TRUE(near(got[size_t(y) * 1918 + size_t(x)], Rgba8{255, 255, 255, 255}, 1)) << x << "," << y;
}

TEST_F(HapDecoderTest, NothingQueuedOrNothingUsableGivesNoPicture)
{
    HapDecoder decoder;
    EXPECT_FALSE(decoder.frameTexture(platform::MediaTime::zero()));
    auto bad = whiteFrame(8, 8);
    bad->planes[0].pixelFormat = platform::hap::kPixelBC7;
    decoder.output()->enqueue(platform::MediaTime::zero(), bad);
    EXPECT_FALSE(decoder.frameTexture(platform::MediaTime::zero()));
    // The next good frame shows again.
    decoder.output()->enqueue(platform::MediaTime::make(1, 25), whiteFrame(8, 8));
    EXPECT_TRUE(decoder.frameTexture(platform::MediaTime::make(1, 25)));
}

// A frame that cannot be uploaded, found so ahead of its time on an upload
// thread: the error reaches the console from there, its take gives no
// picture, and the good frame after it shows.
TEST_F(HapDecoderTest, AnUnusableFrameUploadedAheadGivesNoPictureAndOneError)
{
    ConsoleRecorder console;
    HapDecoder decoder;
    auto bad = whiteFrame(8, 8);
    bad->planes[0].pixelFormat = platform::hap::kPixelBC7;
    // Before any take, with a later frame queued: the first is uploaded ahead.
    decoder.output()->enqueue(platform::MediaTime::zero(), bad);
    decoder.output()->enqueue(platform::MediaTime::make(1, 25), whiteFrame(8, 8));
    ASSERT_TRUE(ConsoleRecorder::waitFor([&] { return !console.errors().empty(); }));
    EXPECT_FALSE(decoder.frameTexture(platform::MediaTime::zero()));
    EXPECT_EQ(decoder.uploads(), 1u);
    EXPECT_TRUE(decoder.frameTexture(platform::MediaTime::make(1, 25)));
    EXPECT_TRUE(console.contains("\t\terr: unrecognized pixel format (42433741) at index 0 in "
                                 "-[HapPixelBufferTexture setDecodedFrame:]"))
        << ::testing::PrintToString(console.errors());
}

TEST_F(HapDecoderTest, TheFrameOnScreenIsTheLastAtOrBeforeTheTime)
{
    HapDecoder decoder;
    auto small = whiteFrame(8, 8), large = whiteFrame(16, 12);
    decoder.output()->enqueue(platform::MediaTime::make(2, 10), large);
    decoder.output()->enqueue(platform::MediaTime::make(1, 10), small);
    EXPECT_EQ(decoder.frameTexture(platform::MediaTime::make(0, 10))->getSize(), (ivec2{8, 8}));
    EXPECT_EQ(decoder.frameTexture(platform::MediaTime::make(15, 100))->getSize(), (ivec2{8, 8}));
    EXPECT_EQ(decoder.frameTexture(platform::MediaTime::make(5, 10))->getSize(), (ivec2{16, 12}));
    EXPECT_EQ(decoder.output()->queued(), 1u);
}

// A smaller clip after a larger one reuses the larger plane texture: only its
// own corner of it may be sampled, also where the picture is drawn larger and
// filtering reaches past its outermost texels.
TEST_F(HapDecoderTest, SmallerFrameAfterLargerOneIsSampledInsideItsCorner)
{
    HapDecoder decoder;
    decoder.output()->enqueue(platform::MediaTime::zero(), whiteFrame(200, 120));
    ASSERT_TRUE(decoder.frameTexture(platform::MediaTime::zero()));
    decoder.output()->enqueue(platform::MediaTime::make(1, 25), solidFrame(24, 16, 0xF800)); // red
    const auto texture = decoder.frameTexture(platform::MediaTime::make(1, 25));
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getSize(), (ivec2{24, 16}));
    for (int scale : {1, 4}) {
        const int w = 24 * scale, h = 16 * scale;
        const auto got = picture(texture, scale);
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {w - 1, 0}, {0, h - 1}, {w / 2, h / 2}})
            EXPECT_TRUE(near(got[size_t(y * w + x)], Rgba8{255, 0, 0, 255}, 1)) << "x" << scale << " " << x << "," << y;
    }
}

// A picture still held (a sampler voice keeps its last one) stays drawable
// when the next frame needs a larger plane texture.
TEST_F(HapDecoderTest, AHeldPictureOutlivesItsPlaneTexture)
{
    HapDecoder decoder;
    decoder.output()->enqueue(platform::MediaTime::zero(), solidFrame(8, 8, 0xF800)); // red
    const auto held = decoder.frameTexture(platform::MediaTime::zero());
    ASSERT_TRUE(held);
    decoder.output()->enqueue(platform::MediaTime::make(1, 25), whiteFrame(200, 120));
    ASSERT_TRUE(decoder.frameTexture(platform::MediaTime::make(1, 25)));
    const auto got = picture(held);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(near(got[4 * 8 + 4], Rgba8{255, 0, 0, 255}, 1)) << got[4 * 8 + 4];
}

// Hap Q needs the YCoCg conversion and plain Hap must not get it, whichever
// kind the decoder saw first.
TEST_F(HapDecoderTest, HapQAndHapClipsFollowingEachOtherAreEachConverted)
{
    TestMovies movies;
    MovieRecipe recipe;
    recipe.frames = 1;
    std::vector<HapReference> references;
    for (auto codec : {MovieCodec::HapQ, MovieCodec::Hap, MovieCodec::HapQ}) {
        recipe.codec = codec;
        references.emplace_back(movies.movie(recipe));
        ASSERT_EQ(references.back().frames.size(), 1u);
    }
    HapDecoder decoder;
    for (size_t i = 0; i < references.size(); ++i) {
        const auto time = platform::MediaTime::make(int64_t(i), 1);
        decoder.output()->enqueue(time, references[i].frames[0].frame);
        const auto texture = decoder.frameTexture(time);
        ASSERT_TRUE(texture) << i;
        expectPicture(picture(texture), references[i].frames[0].picture, 64, 48, 5, true, "clip " + std::to_string(i));
    }
}

// A clip decoded on its own thread while the frame loop draws: frames are
// uploaded ahead on the upload threads while earlier ones are drawn. Every
// picture shows its own frame in every pixel (no set still being filled, none
// refilled before the draws that read it ran), and one a track still holds
// from the frame before keeps its own while later sets are filled. What was
// drawn is read back only at the end, so that no read waits for the draws.
TEST_F(HapDecoderTest, PicturesUploadedAheadShowTheirOwnFrameWhileUploadsOverlapFrames)
{
    const auto uploads = std::dynamic_pointer_cast<kestrava::lumaweave::UploadThreads>(renderer->getTextureUploader());
    ASSERT_TRUE(uploads);
    const auto before = uploads->counts();
    constexpr int frames = 40, size = 512, drawn = 32;
    // Greys 1 to 31 in RGB565, one a frame.
    const auto rgb565 = [](int i) { return uint16_t(0x0841 * (i % 31 + 1)); };
    const auto grey = [](int i) {
        const int five = i % 31 + 1, six = 2 * five;
        return Rgba8{uint8_t(five << 3 | five >> 2), uint8_t(six << 2 | six >> 4), uint8_t(five << 3 | five >> 2), 255};
    };
    const auto at = [](int frame) { return platform::MediaTime::make(frame, 60); };

    HapDecoder decoder;
    std::atomic<int> enqueued{0};
    std::atomic<bool> stop{false};
    std::thread decoding([&] {
        for (int i = 0; i < frames && !stop; ++i) {
            // As a player's worker, a few frames ahead of the one shown.
            while (decoder.output()->queued() >= 4 && !stop)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            decoder.output()->enqueue(at(i), solidFrame(size, size, rgb565(i)));
            enqueued = i + 1;
        }
    });
    kestrava::lumaweave::BlendProcessor blend;
    // Per frame: the picture shown, and the one held from the frame before.
    std::vector<std::pair<std::shared_ptr<kestrava::lumaweave::Fbo>, int>> targets;
    const auto draw = [&](const std::shared_ptr<kestrava::lumaweave::Texture>& texture, int frame) {
        targets.emplace_back(renderer->CreateFbo({drawn, drawn}), frame);
        blend.copy(targets.back().first, texture, vec2{float(drawn), float(drawn)}, false, 1.0f);
    };
    std::shared_ptr<kestrava::lumaweave::Texture> held;
    for (int k = 0; k < frames && !HasFatalFailure(); ++k) {
        while (enqueued < std::min(k + 2, frames))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const kestrava::lumaweave::GlFrame frame;
        const auto shown = decoder.frameTexture(at(k));
        ASSERT_TRUE(shown) << k;
        draw(shown, k);
        if (held)
            draw(held, k - 1);
        held = shown;
    }
    stop = true;
    decoding.join();
    for (const auto& [target, frame] : targets) {
        const auto got = readPixels(idOf(target), 0, 0, drawn, drawn);
        const auto wrong = std::find_if(got.begin(), got.end(), [&](const Rgba8& p) { return !near(p, grey(frame), 1); });
        EXPECT_TRUE(wrong == got.end()) << "frame " << frame << " at pixel " << (wrong - got.begin()) << ": " << *wrong;
    }
    // How many depends on how busy the machine is (one not ready in time is
    // uploaded by the frame loop), but some must be, or nothing overlapped.
    EXPECT_GT(uploads->counts().taken, before.taken) << "no frame was uploaded ahead";
}

} // namespace
