// The sampler's movie asset and its shared frame cache, on generated movies
// whose frame N shows colour N, with a renderer on the headless context.
#include "foundation/Console.h"
#include "foundation/GlobalSettings.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerTextureBuffer.h"
#include "tests/media/PlaybackTest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::MovieCodec;

namespace {

// Every console message shown in this process, of any level.
std::vector<std::string>& shownLines()
{
    static auto* lines = [] {
        auto* shown = new std::vector<std::string>;
        kestrava::foundation::Console::addListener(
            [shown](const kestrava::foundation::ConsoleMessage& m) { shown->push_back(m.text); });
        return shown;
    }();
    return *lines;
}

class SimplerCacheTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        shownLines().clear();
    }
    static bool shown(const std::string& part)
    {
        return waitFor([&] {
            for (const auto& line : shownLines())
                if (line.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
    void TearDown() override
    {
        SimplerTextureBuffer::memoryLimit = limit;
        assetsSearchPath.clear();
        PlaybackTest::TearDown();
    }
    static std::shared_ptr<SimplerAsset> loaded(const std::string& path)
    {
        auto asset = std::make_shared<SimplerAsset>(path);
        EXPECT_TRUE(waitFor([&] { return asset->isLoaded(); })) << path;
        return asset;
    }
    // Drawn frames' decoding steps until every held frame is decoded or left out.
    static bool decodeAll(SimplerTextureBuffer& buffer, int* steps = nullptr)
    {
        int n = 0;
        const bool done = waitFor([&] {
            SimplerTextureBuffer::EnsureAll();
            ++n;
            return !buffer.HasMissingTextures();
        });
        if (steps)
            *steps = n;
        return done;
    }
    const size_t limit = SimplerTextureBuffer::memoryLimit;
};

TEST_F(SimplerCacheTest, AssetLoadsTheMoviesValues)
{
    struct Case {
        MovieCodec codec;
        bool hap;
    };
    for (const Case c : {Case{MovieCodec::H264, false}, Case{MovieCodec::Hap, true}}) {
        const std::string path = movie(c.codec, 40, 10);
        const auto asset = loaded(path);
        EXPECT_EQ(asset->isHap(), c.hap);
        EXPECT_FLOAT_EQ(asset->getFrameRate(), 10.0f);
        EXPECT_EQ(asset->getFrameCount(), 40);
        EXPECT_NEAR(asset->getDuration(), 4.0, 1e-3);
        EXPECT_EQ(asset->getFrameSize(), (ivec2{64, 48}));
        EXPECT_EQ(asset->getPath(), path);
    }
}

TEST_F(SimplerCacheTest, AssetFindsAMissingFileInTheSearchPathOrThrows)
{
    const std::string path = movie(MovieCodec::H264, 40, 10);
    const std::string name = path.substr(path.rfind('/') + 1);
    assetsSearchPath = movies->folder();
    EXPECT_EQ(SimplerAsset("/stale/folder/" + name).getPath(), path);
    try {
        SimplerAsset missing("/stale/folder/nowhere.mov");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File at path /stale/folder/nowhere.mov does not exist");
    }
}

TEST_F(SimplerCacheTest, AssetsThatCannotPlayStayUnloadedWithTheirMessage)
{
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {movies->audioOnly("tone.m4a"), "has no video track available"},
        {movies->text("notes.mov", "not a movie"), "Unsupported video codec: "},
    };
    for (const auto& c : cases) {
        SimplerAsset asset(c.path);
        EXPECT_TRUE(shown(c.message)) << c.path;
        EXPECT_FALSE(asset.isLoaded());
    }
    // Dropped while loading: the workers write into nothing that went.
    for (int i = 0; i < 5; ++i)
        SimplerAsset(movie(MovieCodec::H264, 40, 10));
}

TEST_F(SimplerCacheTest, OneBufferPerFileAndTheFirstMissingRun)
{
    const std::string path = movie(MovieCodec::H264, 40, 10);
    const auto a = loaded(path), b = loaded(path);
    const auto buffer = SimplerTextureBuffer::Get(a);
    EXPECT_EQ(SimplerTextureBuffer::Get(b), buffer);
    EXPECT_EQ(buffer->GetAsset(), a);

    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(-1, -1));
    std::vector<std::shared_ptr<SimplerTexture>> held;
    for (int frame : {10, 9, 5, 4, 3})
        held.push_back(buffer->GetTexture(frame));
    buffer->GetTexture(7); // not kept: dies at once
    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(3, 5));
    EXPECT_EQ(buffer->GetTexture(4), held[3]);
    held[3]->SetTexture(renderer->CreateFbo({2, 2})->getTexture());
    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(3, 3));
    EXPECT_FALSE(buffer->FindTexture(7));
}

TEST_F(SimplerCacheTest, HeldFramesAreDecodedOverSeveralDrawnFrames)
{
    const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
    const auto buffer = SimplerTextureBuffer::Get(asset);
    std::map<int, std::shared_ptr<SimplerTexture>> held;
    for (int frame : {3, 4, 5, 9, 10, 39})
        held[frame] = buffer->GetTexture(frame);
    SimplerTextureBuffer::EnsureAll();
    for (const auto& [frame, slot] : held)
        EXPECT_FALSE(slot->HasTexture()) << "opening a reader decodes nothing in its frame";
    int steps = 0;
    ASSERT_TRUE(decodeAll(*buffer, &steps));
    EXPECT_GT(steps, 3) << "three runs, each opened in a frame of its own";
    for (const auto& [frame, slot] : held) {
        EXPECT_EQ(frameShown(slot->texture), frame);
        EXPECT_FALSE(buffer->IsSkipped(frame));
    }

    // Once nothing is missing nothing is read; a frame asked for later is.
    const auto later = buffer->GetTexture(20);
    ASSERT_TRUE(decodeAll(*buffer));
    EXPECT_EQ(frameShown(later->texture), 20);
}

TEST_F(SimplerCacheTest, HeldFramesThatTheFileLacksAreLeftOut)
{
    const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
    const auto buffer = SimplerTextureBuffer::Get(asset);
    const auto inside = buffer->GetTexture(38), outside = buffer->GetTexture(45);
    ASSERT_TRUE(decodeAll(*buffer));
    EXPECT_EQ(frameShown(inside->texture), 38);
    EXPECT_FALSE(outside->HasTexture());
    EXPECT_TRUE(buffer->IsSkipped(45));
}

// 40 frames of 64 x 48 need 480 KiB of frames.
TEST_F(SimplerCacheTest, AMovieBeyondTheMemoryLimitIsKeptWithinIt)
{
    struct Case {
        size_t limit;
        ivec2 size;
        int kept;
        const char* message;
    };
    const Case cases[] = {
        {40 * 64 * 48 * 4, {64, 48}, 40, nullptr},
        {40 * 32 * 24 * 4, {32, 24}, 40, "frames are kept at 32 x 24"},
        {10 * 8 * 6 * 4, {8, 6}, 10, "frames are kept at 8 x 6, and only the first 10 of them"},
    };
    for (const auto& c : cases) {
        SimplerTextureBuffer::memoryLimit = c.limit;
        const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
        const auto buffer = SimplerTextureBuffer::Get(asset);
        std::vector<std::shared_ptr<SimplerTexture>> held;
        for (int frame = 0; frame < 40; ++frame)
            held.push_back(buffer->GetTexture(frame));
        ASSERT_TRUE(decodeAll(*buffer));
        EXPECT_EQ(buffer->DecodeSize(), c.size);
        for (int frame = 0; frame < 40; ++frame) {
            ASSERT_EQ(held[size_t(frame)]->HasTexture(), frame < c.kept) << frame;
            EXPECT_EQ(buffer->IsSkipped(frame), frame >= c.kept);
            if (frame < c.kept) {
                EXPECT_EQ(held[size_t(frame)]->texture->getSize(), c.size);
                if (c.size.x >= 32) {
                    EXPECT_EQ(frameShown(held[size_t(frame)]->texture), frame);
                }
            }
        }
        if (c.message) {
            EXPECT_TRUE(shown(c.message)) << c.message;
        }
    }
}

} // namespace
