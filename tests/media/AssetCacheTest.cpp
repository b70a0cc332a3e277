#include "media/AssetCache.h"
#include "media/AvfVideoAsset.h"
#include "media/ImageAsset.h"
#include "media/MediaFileSearch.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/platform/TestMovies.h"
#include "tests/renderer/RendererTest.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

using namespace testing_support;

namespace {

class AssetCacheTest : public renderer_testing::RendererTest {
protected:
    static void SetUpTestSuite()
    {
        RendererTest::SetUpTestSuite();
        movies = new TestMovies;
    }
    static void TearDownTestSuite() { delete movies; }
    void TearDown() override
    {
        assetCache.clear();
        assetCache.clock = nullptr;
        assetsSearchPath.clear();
        RendererTest::TearDown();
    }
    static ContentKey key(const std::string& path, float start = 0.0f)
    {
        return makeContentKey(path, start, false, 0.0f, 0.0f);
    }
    static bool settle(const std::shared_ptr<MovieAsset>& asset)
    {
        return ConsoleRecorder::waitFor([&] { return asset->isLoaded() || asset->openFailed(); });
    }
    // A FIFO without a writer: opening it the ordinary way would block.
    static std::string fifo(const std::string& name)
    {
        const std::string path = movies->path(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    static TestMovies* movies;
};
TestMovies* AssetCacheTest::movies = nullptr;

TEST_F(AssetCacheTest, OneAssetPerKeyWhileHeld)
{
    const std::string path = movies->movie({});
    const auto a = assetCache.get(key(path));
    ASSERT_TRUE(a);
    EXPECT_EQ(assetCache.get(key(path)), a);
    EXPECT_NE(assetCache.get(key(path, 1.0f)), a);
    EXPECT_NE(assetCache.get(makeContentKey(path, 0.0f, true, 0.0f, 0.0f)), a);
    EXPECT_TRUE(std::dynamic_pointer_cast<AvfVideoAsset>(a));
    EXPECT_FALSE(assetCache.get(key("")));

    // Released, then asked for again: a new asset.
    std::weak_ptr<MovieAsset> released = assetCache.get(key(path, 2.0f));
    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(assetCache.get(key(path, 2.0f)));

    // After clear a held asset lives on, and the key gets a second one.
    assetCache.clear();
    const auto second = assetCache.get(key(path));
    EXPECT_NE(second, a);
    EXPECT_TRUE(settle(a));
    EXPECT_TRUE(a->isLoaded());
}

// A NaN or absurd clip value must not make every frame open the file anew.
TEST_F(AssetCacheTest, BadClipValuesStillFindTheirAsset)
{
    const std::string path = movies->movie({});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ContentKey& k : {makeContentKey(path, nan, true, nan, nan), makeContentKey(path, -1e30f, true, 1e38f, -0.0f),
                                makeContentKey(path, std::numeric_limits<float>::infinity(), false, 0.0f, 0.0f)}) {
        const auto first = assetCache.get(k);
        ASSERT_TRUE(first);
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_EQ(assetCache.get(k), first);
    }
}

TEST_F(AssetCacheTest, StillImagesLoadAsTexturesInEachFormat)
{
    for (const char* name : {"a.png", "b.PNG", "c.jpg", "d.JPG", "e.jpeg", "f.JPEG"}) {
        const auto asset = assetCache.get(key(movies->image(name, 36, 20)));
        const auto image = std::dynamic_pointer_cast<ImageAsset>(asset);
        ASSERT_TRUE(image) << name;
        ASSERT_TRUE(settle(image)) << name;
        ASSERT_TRUE(image->isLoaded()) << name;
        ASSERT_TRUE(image->texture()) << name;
        EXPECT_EQ(image->texture()->getSize(), (ivec2{36, 20})) << name;
        // Rows from the top: the marker sits in the first rows GL stores.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               static_cast<kestrava::lumaweave::OpenGLTexture&>(*image->texture()).getId(), 0);
        const Rgb8 c = frameColour(0);
        EXPECT_TRUE(near(readPixel(framebuffer, 2, 2), Rgba8{255, 255, 255, 255}, 8)) << name << readPixel(framebuffer, 2, 2);
        EXPECT_TRUE(near(readPixel(framebuffer, 20, 12), Rgba8{c.r, c.g, c.b, 255}, 8)) << name << readPixel(framebuffer, 20, 12);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        EXPECT_EQ(image->duration(), 0.0f);
        EXPECT_TRUE(image->isInRange(1e6f));
    }
}

// Files that cannot be found or read are tried again, but only a while after
// the failure was seen (a clip asks every frame); files that were read and
// will not do are not tried again.
TEST_F(AssetCacheTest, FailuresAndRetries)
{
    struct Case {
        std::string path;
        std::string error;
        bool retriedLater;
    };
    const Case cases[] = {
        {movies->copy(movies->movie({}), "movie.png"), "Failed to load movie: " + movies->path("movie.png"), false},
        {"/nowhere/clip.mov", "Failed to load movie: /nowhere/clip.mov", true},
        {"/nowhere/still.png", "Failed to load movie: /nowhere/still.png", true},
        {movies->image("wide.png", 16400, 4), "Failed to load movie: " + movies->path("wide.png"), false},
        {fifo("pipe.png"), "Failed to load movie: " + movies->path("pipe.png"), true},
        {fifo("pipe.mov"), "Loading video failed: no video track available", false},
        {movies->audioOnly(), "Loading video failed: no video track available", false},
        {movies->truncated(movies->movie({}), "cut.mp4"), "Loading video failed: no video track available", false},
    };
    double now = 50.0;
    assetCache.clock = [&] { return now; };
    for (const auto& c : cases) {
        ConsoleRecorder console;
        auto asset = assetCache.get(key(c.path));
        ASSERT_TRUE(asset) << c.path;
        ConsoleRecorder::waitFor([&] { return asset->isLoaded() || console.contains(c.error); });
        EXPECT_TRUE(console.contains(c.error)) << c.path << ": " << ::testing::PrintToString(console.errors());
        EXPECT_FALSE(asset->isLoaded());
        EXPECT_EQ(assetCache.get(key(c.path)), asset) << c.path << ": asked again at once";
        if (!asset->openFailed())
            continue;
        // Kept by the cache, though the clip lets go between frames.
        const std::weak_ptr<MovieAsset> failed = asset;
        asset.reset();
        now += AssetCache::retryDelay - 0.1;
        EXPECT_EQ(assetCache.get(key(c.path)), failed.lock()) << c.path;
        now += 0.2;
        EXPECT_EQ(assetCache.get(key(c.path)) != failed.lock(), c.retriedLater) << c.path;
    }
}

// Clip paths come from the network: thousands of distinct ones that nobody
// holds, or that failed, must not stay in memory for good.
TEST_F(AssetCacheTest, DistinctPathsDoNotGrowTheCacheForGood)
{
    const size_t failing = AssetCache::maxFailedEntries + 600;
    std::vector<std::shared_ptr<MovieAsset>> held;
    for (size_t i = 0; i < failing; ++i)
        held.push_back(assetCache.get(key("/nowhere/still-" + std::to_string(i) + ".png")));
    ASSERT_TRUE(ConsoleRecorder::waitFor([&] {
        return std::all_of(held.begin(), held.end(), [](const auto& a) { return a->openFailed(); });
    }, 60.0));
    for (size_t i = 0; i < failing; ++i) // seen failed: now the cache holds them
        assetCache.get(key("/nowhere/still-" + std::to_string(i) + ".png"));
    held.clear();

    // Assets nobody holds are swept when the map has doubled: the failures
    // kept plus as many again, however many paths arrive. A few of the last
    // ones may still be loading on a worker at a sweep (alive, so kept); the
    // slack allows for them.
    const size_t stillLoading = 512;
    for (int i = 0; i < 20000; ++i) {
        assetCache.get(key("/nowhere/unheld-" + std::to_string(i) + ".mov"));
        ASSERT_LE(assetCache.size(), 2 * (AssetCache::maxFailedEntries + stillLoading)) << i;
    }
}

TEST_F(AssetCacheTest, MissingMovieFoundInTheSearchPathKeepsItsKey)
{
    const std::string found = movies->copy(movies->movie({}), "library/deep/er/clip.mp4");
    assetsSearchPath = movies->path("library");
    const auto asset = assetCache.get(key("/Volumes/Show/clip.mp4"));
    ASSERT_TRUE(settle(asset));
    ASSERT_TRUE(asset->isLoaded());
    EXPECT_EQ(asset->resolvedPath(), found);
    EXPECT_EQ(asset->key().path, "/Volumes/Show/clip.mp4");
}

TEST_F(AssetCacheTest, HapMovieLoadsThoughNotPlayable)
{
    MovieRecipe recipe;
    recipe.codec = MovieCodec::HapQ;
    const auto asset = std::dynamic_pointer_cast<AvfVideoAsset>(assetCache.get(key(movies->movie(recipe))));
    ASSERT_TRUE(asset);
    ASSERT_TRUE(settle(asset));
    EXPECT_TRUE(asset->isLoaded());
    EXPECT_TRUE(asset->isHap());
    EXPECT_FALSE(asset->asset()->isPlayable());
}

} // namespace
