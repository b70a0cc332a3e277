// The sampler's movie asset and its shared frame cache, on generated movies
// whose frame N shows colour N, with a renderer on the headless context.
#include "foundation/Console.h"
#include "foundation/GlobalSettings.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerTextureBuffer.h"
#include "tests/media/PlaybackTest.h"
#include "tests/plugins/sampler/SimplerTestSupport.h"

#include <gtest/gtest.h>


using sampler_testing::cacheBytes;
using testing_support::MovieCodec;

namespace {

// Every console message shown in this process, of any level.
std::vector<std::string>& shownLines()
{
    // The listener is added once, on the first call, and keeps the pointer for as long as the
    // process runs. The vector is therefore never deleted, so a message shown during shutdown
    // still has somewhere to go.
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
        // The first call here also adds the listener, before a test loads its first asset.
        // Clearing keeps messages of earlier tests from satisfying shown().
        shownLines().clear();
    }
    static bool shown(const std::string& part)
    {
        // Polls, since loading reports from worker threads and the message may come after the call
        // that caused it. A part of the line is enough to match.
        return waitFor([&] {
            for (const auto& line : shownLines())
                if (line.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
    void TearDown() override
    {
        // The limits are static and outlive the test, so they are put back for the tests that
        // follow, as is the search path.
        SimplerTextureBuffer::memoryLimit = limit;
        SimplerTextureBuffer::frameLimit = frames;
        assetsSearchPath.clear();
        PlaybackTest::TearDown();
    }
    static std::shared_ptr<SimplerAsset> loaded(const std::string& path)
    {
        // Loading goes on after the constructor returns, so values such as the frame count are
        // read only after this wait.
        auto asset = std::make_shared<SimplerAsset>(path);
        EXPECT_TRUE(waitFor([&] { return asset->isLoaded(); })) << path;
        return asset;
    }
    // Drawn frames' decoding steps until every held frame is decoded or left
    // out, for as long as frames keep coming.
    static bool decodeAll(SimplerTextureBuffer& buffer, int* steps = nullptr)
    {
        int n = 0;
        // The first function does one step and says whether the work is done; the second gives a
        // state whose changes count as progress. A slow decoder thus has time as long as frames
        // arrive, while a stuck one ends the wait.
        const bool done = waitWhileProgressing(
            [&] {
                // A single step of decoding for the buffers in use, as a drawn frame would make
                // it.
                SimplerTextureBuffer::EnsureAll();
                ++n;
                return !buffer.HasMissingTextures();
            },
            [&] {
                const auto run = buffer.FirstMissingRun();
                return std::vector<int64_t>{int64_t(buffer.DecodedCount()), run.first, run.second};
            });
        if (steps)
            *steps = n;
        return done;
    }
    // Read when the fixture is constructed, before a test can change the static values, so
    // TearDown restores the ones found.
    const size_t limit = SimplerTextureBuffer::memoryLimit;
    const size_t frames = SimplerTextureBuffer::frameLimit;
};

TEST_F(SimplerCacheTest, AssetLoadsTheMoviesValues)
{
    struct Case {
        MovieCodec codec;
        bool hap;
    };
    // One codec of each kind, as isHap must tell them apart while the other values stay the same:
    // 40 frames at 10 a second last 4 seconds.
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

TEST_F(SimplerCacheTest, AssetFindsAMissingFileInTheSearchPathOrSaysItIsMissing)
{
    const std::string path = movie(MovieCodec::H264, 40, 10);
    const std::string name = path.substr(path.rfind('/') + 1);
    assetsSearchPath = movies->folder();
    // The folder does not exist but the file name does in the search folder, so the asset ends up
    // with the path where the file was found.
    const auto found = loaded("/stale/folder/" + name);
    EXPECT_EQ(found->getPath(), path);
    EXPECT_FALSE(found->isMissing());

    SimplerAsset missing("/stale/folder/nowhere.mov");
    EXPECT_TRUE(waitFor([&] { return missing.isMissing(); }));
    EXPECT_TRUE(shown("File at path /stale/folder/nowhere.mov does not exist"));
    EXPECT_FALSE(missing.isLoaded());
    // A failed search leaves the path as it was given.
    EXPECT_EQ(missing.getPath(), "/stale/folder/nowhere.mov");
    EXPECT_FALSE(missing.getAsset());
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
        // The message marks the end of the attempt to load. Checking isLoaded before it came would
        // prove nothing, as an asset still loading is not loaded either.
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
    // Two assets made from one path share the buffer, which keeps the asset it was first asked for
    // with.
    EXPECT_EQ(SimplerTextureBuffer::Get(b), buffer);
    EXPECT_EQ(buffer->GetAsset(), a);

    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(-1, -1));
    // Holds leave out their end frame: these cover 9 to 10 and 3 to 5. They are taken out of
    // order, and the lowest run still comes first.
    const auto late = buffer->Hold(9, 11), early = buffer->Hold(3, 6);
    buffer->Hold(7, 8); // not kept: let go at once
    EXPECT_FALSE(buffer->Hold(5, 5)) << "no frames";
    // A run, unlike a hold, includes its last frame: (3, 5) is the hold from 3 up to 6.
    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(3, 5));
    ASSERT_TRUE(decodeAll(*buffer));
    // Decoded frames are passed over; holds that touch make one run.
    const auto more = buffer->Hold(4, 8), touching = buffer->Hold(8, 9);
    // Frames 3 to 5, 9 and 10 are decoded. The new holds add 6 and 7 from one and 8 from the
    // other, which join into the run 6 to 8.
    EXPECT_EQ(buffer->FirstMissingRun(), std::make_pair(6, 8));
    EXPECT_FALSE(buffer->FindTexture(7));
    // Frame 9 is decoded and in the buffer, but a hold gives out textures of its own range only.
    EXPECT_FALSE(early->GetTexture(9)) << "outside the hold";
    EXPECT_EQ(frameShown(late->GetTexture(9)), 9);
}

TEST_F(SimplerCacheTest, HeldFramesAreDecodedOverSeveralDrawnFrames)
{
    const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
    const auto buffer = SimplerTextureBuffer::Get(asset);
    // Six frames in three separate runs, with the last frame of the movie among them.
    std::shared_ptr<SimplerFrameHold> holds[] = {buffer->Hold(3, 6), buffer->Hold(9, 11), buffer->Hold(39, 40)};
    const int frames[] = {3, 4, 5, 9, 10, 39};
    SimplerTextureBuffer::EnsureAll();
    EXPECT_EQ(buffer->DecodedCount(), 0u) << "opening a reader decodes nothing in its frame";
    int steps = 0;
    ASSERT_TRUE(decodeAll(*buffer, &steps));
    EXPECT_GT(steps, 3) << "three runs, each opened in a frame of its own";
    for (const int frame : frames) {
        EXPECT_EQ(frameShown(buffer->FindTexture(frame)), frame);
        EXPECT_FALSE(buffer->IsSkipped(frame));
    }
    EXPECT_EQ(buffer->DecodedCount(), 6u);

    // Once nothing is missing nothing is read; a frame asked for later is.
    const auto later = buffer->Hold(20, 21);
    ASSERT_TRUE(decodeAll(*buffer));
    EXPECT_EQ(frameShown(later->GetTexture(20)), 20);
    // A frame no hold covers goes with its texture at once.
    holds[1].reset();
    // Frame 9 was covered by the released hold alone.
    EXPECT_FALSE(buffer->FindTexture(9));
    // Six frames, plus frame 20, less the two of the released hold, leave five.
    EXPECT_EQ(buffer->DecodedCount(), 5u);
}

TEST_F(SimplerCacheTest, HeldFramesThatTheFileLacksAreLeftOut)
{
    const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
    const auto buffer = SimplerTextureBuffer::Get(asset);
    // The movie ends at frame 39, so 45 can be held but not decoded.
    const auto inside = buffer->Hold(38, 39), outside = buffer->Hold(45, 46);
    ASSERT_TRUE(decodeAll(*buffer));
    EXPECT_EQ(frameShown(inside->GetTexture(38)), 38);
    EXPECT_FALSE(outside->GetTexture(45));
    EXPECT_TRUE(buffer->IsSkipped(45));
    // A frame that is left out counts as done; otherwise a hold reaching past the end would wait
    // for ever.
    EXPECT_EQ(outside->DoneCount(), 1u);
}

// 40 frames of 64 x 48 need 480 KiB of pixels.
TEST_F(SimplerCacheTest, AMovieBeyondTheMemoryLimitIsKeptWithinIt)
{
    struct Case {
        size_t limit;
        size_t frames;
        ivec2 size;
        int kept;
        const char* message;
    };
    // The sides are halved until the frames fit: 64 x 48, then 32 x 24 and so on down to 8 x 6.
    // There the third limit has room for ten frames and 40 would need four times as much, so
    // frames 10 to 39 are left out. The last case runs into the frame count instead and keeps the
    // full size.
    const Case cases[] = {
        {cacheBytes(40, 64, 48), 40, {64, 48}, 40, nullptr},
        {cacheBytes(40, 32, 24), 40, {32, 24}, 40, "frames are kept at 32 x 24"},
        {cacheBytes(10, 8, 6), 40, {8, 6}, 10, "frames are kept at 8 x 6, and only the first 10 of them"},
        {cacheBytes(40, 64, 48), 25, {64, 48}, 25, "40 frames, more than the 25 the frame cache has left of its 25"},
    };
    for (const auto& c : cases) {
        SimplerTextureBuffer::memoryLimit = c.limit;
        SimplerTextureBuffer::frameLimit = c.frames;
        const auto asset = loaded(movie(MovieCodec::H264, 40, 10));
        const auto buffer = SimplerTextureBuffer::Get(asset);
        // The hold ends with its round of the loop. The last message expects all 25 places to be
        // free, so frames held from an earlier case would spoil it.
        const auto hold = buffer->Hold(0, 40);
        ASSERT_TRUE(decodeAll(*buffer));
        EXPECT_EQ(buffer->DecodeSize(), c.size);
        // The kept and the left-out frames together, so this is 40 even where ten have a texture.
        EXPECT_EQ(hold->DoneCount(), 40u);
        for (int frame = 0; frame < 40; ++frame) {
            const auto texture = hold->GetTexture(frame);
            ASSERT_EQ(texture != nullptr, frame < c.kept) << frame;
            EXPECT_EQ(buffer->IsSkipped(frame), frame >= c.kept);
            if (frame < c.kept) {
                EXPECT_EQ(texture->getSize(), c.size);
                // The colour is read back from 32 pixels of width upwards; for the 8 x 6 frames
                // presence and size are checked.
                if (c.size.x >= 32) {
                    EXPECT_EQ(frameShown(texture), frame);
                }
            }
        }
        if (c.message) {
            EXPECT_TRUE(shown(c.message)) << c.message;
        }
    }
}

// The kept frames follow the held ones: a region moved to other frames of
// the same length past the bound decodes its own first frames.
TEST_F(SimplerCacheTest, ARegionMovedPastTheBoundDecodesItsOwnFrames)
{
    struct Case {
        size_t limit;
        size_t frames;
    };
    // The first case is bound by memory and the second by the number of frames, with 1 GiB to
    // spare. Both leave room for ten.
    const Case cases[] = {
        {cacheBytes(10, 8, 6), 10000}, // ten frames at an eighth of each side
        {size_t(1) << 30, 10},
    };
    const std::string path = movie(MovieCodec::H264, 80, 10);
    for (const auto& c : cases) {
        SimplerTextureBuffer::memoryLimit = c.limit;
        SimplerTextureBuffer::frameLimit = c.frames;
        const auto buffer = SimplerTextureBuffer::Get(loaded(path));
        // The region jumps ahead and then part of the way back: 20 to 59 overlaps 40 to 79, whose
        // frames 40 to 49 were the ones kept, yet 20 to 29 must be kept now.
        for (const int first : {0, 40, 20}) {
            auto hold = buffer->Hold(first, first + 40);
            ASSERT_TRUE(decodeAll(*buffer)) << first;
            // Exactly ten also shows that no texture of the earlier region is left over.
            EXPECT_EQ(buffer->DecodedCount(), 10u) << first;
            for (int frame = first; frame < first + 40; ++frame)
                ASSERT_EQ(hold->GetTexture(frame) != nullptr, frame < first + 10) << frame;
            // True in the case bound by the frame count, where frames keep their full width and
            // the colour can tell which frame was decoded.
            if (buffer->DecodeSize().x == 64) {
                EXPECT_EQ(frameShown(hold->GetTexture(first + 9)), first + 9);
            }
            EXPECT_EQ(hold->DoneCount(), 40u);
        }
    }
}

} // namespace
