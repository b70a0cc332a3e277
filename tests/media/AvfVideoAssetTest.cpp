/*
 * Opens movies made for the test and checks what the asset reports: its load state, duration,
 * codec, resolved path and console messages. Each test goes through open(), which creates the
 * asset and runs the message loop until loading has come to an end, good or bad. A test that looks
 * at messages makes its ConsoleRecorder before opening, because the recorder forgets whatever was
 * reported earlier. The movies are shared by the tests of a suite.
 */
#include "media/AssetInfo.h"
#include "media/AvfVideoAsset.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace testing_support;

namespace {

class AvfVideoAssetTest : public ::testing::Test {
protected:
    // Called once for each suite built on this fixture, so LoadedMovies makes and deletes a set of
    // its own. Suites run one after another, which is why a single static pointer is enough.
    static void SetUpTestSuite() { movies = new TestMovies; }
    static void TearDownTestSuite() { delete movies; }

    // Creates the asset and waits until it has loaded or failed for good.
    static std::shared_ptr<AvfVideoAsset> open(const std::string& path, const std::string& searchFolder = {})
    {
        auto asset = AvfVideoAsset::create(makeContentKey(path, 0.0f, false, 0.0f, 0.0f), searchFolder);
        // There are three ways out, because a file that opens but has no usable video sets neither
        // isLoaded() nor openFailed(). For it the wait ends when the status of "tracks" is
        // settled. The inner asset may still be null before that, hence the check of a.
        ConsoleRecorder::waitFor([&] {
            const auto a = asset->asset();
            return asset->isLoaded() || asset->openFailed() ||
                   (a && a->statusOfValue("tracks") != platform::KeyStatus::Loading && a->statusOfValue("tracks") != platform::KeyStatus::Unknown);
        });
        return asset;
    }
    static TestMovies* movies;
};
TestMovies* AvfVideoAssetTest::movies = nullptr;

struct MovieCase {
    const char* name;
    MovieRecipe recipe;
    const char* description;
    bool hap;
};

class LoadedMovies : public AvfVideoAssetTest, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(LoadedMovies, HaveTheirDurationFramesAndCodec)
{
    ConsoleRecorder console;
    const MovieCase& c = GetParam();
    const auto asset = open(movies->movie(c.recipe));
    ASSERT_TRUE(asset->isLoaded());
    EXPECT_EQ(asset->isHap(), c.hap);
    // Duration is frames over frame rate: 12 frames at 24 per second last 0.5 s. The range
    // includes both ends, so exactly 0.5 is inside and 0.51 is not.
    const float seconds = float(c.recipe.frames) / float(c.recipe.fps);
    EXPECT_FLOAT_EQ(asset->duration(), seconds);
    EXPECT_TRUE(asset->isInRange(0.0f));
    EXPECT_TRUE(asset->isInRange(seconds));
    EXPECT_FALSE(asset->isInRange(seconds + 0.01f));
    EXPECT_FALSE(asset->isInRange(-0.01f));
    EXPECT_EQ(codecDescription(*asset->asset()), c.description);
    EXPECT_EQ(countVideoFrames(*asset->asset()), c.recipe.frames);
    EXPECT_TRUE(keyStatus(*asset->asset(), "playable"));
    // A Hap movie loads although the platform calls it not playable, so isLoaded() does not imply
    // isPlayable().
    EXPECT_EQ(asset->asset()->isPlayable(), !c.hap);
    EXPECT_EQ(asset->firstVideoTrack().width, c.recipe.width);
    // The file lies where the key says, so no search takes place and both paths agree.
    EXPECT_EQ(asset->resolvedPath(), asset->key().path);
    EXPECT_TRUE(console.errors().empty());
}

// Sets only codec, length and frame rate; the other fields keep the defaults of MovieRecipe, its
// width among them.
MovieRecipe recipe(MovieCodec codec, int frames, int fps)
{
    MovieRecipe s;
    s.codec = codec;
    s.frames = frames;
    s.fps = fps;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Codecs, LoadedMovies,
                         ::testing::Values(MovieCase{"H264WithBFrames", recipe(MovieCodec::H264, 12, 24), "avc1", false},
                                           MovieCase{"Hap", recipe(MovieCodec::Hap, 5, 25), "Hap1", true},
                                           MovieCase{"HapAlpha", recipe(MovieCodec::HapAlpha, 4, 20), "Hap5", true},
                                           MovieCase{"HapQ", recipe(MovieCodec::HapQ, 3, 30), "HapY", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvfVideoAssetTest, FilesWithoutAPlayableVideoTrackNeverLoad)
{
    struct Case {
        std::string path;
        std::string error;
    };
    // ConsoleRecorder::contains() compares whole messages, so this has to match the reported text
    // exactly.
    const std::string noVideo = "Loading video failed: no video track available";
    const Case cases[] = {
        {movies->audioOnly(), noVideo},
        {movies->truncated(movies->movie({}), "cut.mp4"), noVideo},
        {movies->copy(movies->image("still.jpg"), "still.mov"), noVideo},
        {movies->text("notes.mov", "not a movie"), noVideo},
    };
    for (const auto& c : cases) {
        // A new recorder for each case clears the list. All four cases expect the same text, and
        // without this the first report would satisfy the later ones.
        ConsoleRecorder console;
        const auto asset = open(c.path);
        EXPECT_FALSE(asset->isLoaded()) << c.path;
        // openFailed() stays false here: the file itself was found, it only lacks a usable video
        // track.
        EXPECT_FALSE(asset->openFailed()) << c.path;
        EXPECT_TRUE(console.contains(c.error)) << c.path;
    }
    EXPECT_EQ(countVideoFrames(*open(movies->audioOnly())->asset()), 0);
    EXPECT_EQ(codecDescription(*open(movies->audioOnly())->asset()), "");
}

TEST_F(AvfVideoAssetTest, MovieOfAnUnknownCodecIsUnsupported)
{
    ConsoleRecorder console;
    // The sample description renamed to a code no decoder knows.
    std::ifstream in(movies->movie({}), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The new code has the same length as the old, so the sizes and offsets stored in the file
    // stay right. It does not contain "avc1", so searching again from the same place comes to an
    // end.
    for (size_t at = bytes.find("avc1"); at != std::string::npos; at = bytes.find("avc1", at))
        bytes.replace(at, 4, "abcd");
    const std::string path = movies->text("unknown.mp4", bytes);
    const auto asset = open(path);
    EXPECT_FALSE(asset->isLoaded());
    EXPECT_TRUE(console.contains("Unsupported video codec: abcd. File path: " + path)) << ::testing::PrintToString(console.errors());
}

TEST_F(AvfVideoAssetTest, MissingFileIsOpenedFromTheSearchFolder)
{
    // The copy lies one folder below the search folder, so the search has to go into subfolders.
    // The key keeps the path it was made with; only resolvedPath() changes.
    const std::string found = movies->copy(movies->movie({}), "library/sub/moved.mp4");
    const auto asset = open("/Users/someone/Movies/moved.mp4", movies->path("library"));
    ASSERT_TRUE(asset->isLoaded());
    EXPECT_EQ(asset->resolvedPath(), found);
    EXPECT_EQ(asset->key().path, "/Users/someone/Movies/moved.mp4");
}

TEST_F(AvfVideoAssetTest, MissingFileNotFoundFailsWithBothMessages)
{
    ConsoleRecorder console;
    // Makes sure that the search folder exists and holds a file, so the search runs and fails only
    // for want of the right name.
    movies->text("library/readme.txt", "x");
    const auto asset = open("/Users/someone/gone.mov", movies->path("library"));
    EXPECT_TRUE(asset->openFailed());
    EXPECT_FALSE(asset->isLoaded());
    EXPECT_TRUE(console.contains("Failed to load movie: /Users/someone/gone.mov"));
    EXPECT_TRUE(console.contains("Content gone.mov not found in " + movies->path("library") +
                                 ". Consider changing the File Search Path in Preferences."));
}

// The asset goes away while its file is still being opened: nothing may run
// on it afterwards.
TEST_F(AvfVideoAssetTest, ReleasedWhileLoading)
{
    const std::string path = movies->movie({});
    // The returned pointer is dropped at the end of each statement, while loading may still be
    // under way. The different start times give the 20 assets different keys. The open() below
    // then runs the message loop, where late callbacks of the released assets would arrive.
    for (int i = 0; i < 20; ++i)
        AvfVideoAsset::create(makeContentKey(path, float(i), false, 0.0f, 0.0f), {});
    const auto last = open(path);
    EXPECT_TRUE(last->isLoaded());
}

} // namespace
