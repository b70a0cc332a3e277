/*
 * Checks the media layer on files from TestMovies: which keys an asset loads or fails, what the
 * decoder shows, how pictures turn into BGRA rows and how the memory for those rows is lent. Four
 * asset tests go through load(), which turns the asynchronous loading into a bounded wait; two
 * start the loading themselves, to look at partial requests and at destruction. The decoding tests
 * skip the asset and open a VideoDecoder on the path. The movies are shared by the tests of a
 * suite.
 */
#include "platform/media/MediaAsset.h"
#include "platform/media/SampleReader.h"
#include "platform/media/VideoDecoder.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace testing_support;
using platform::KeyStatus;
using platform::MediaAsset;
using platform::MediaTime;
using platform::MediaType;

namespace {

const std::vector<std::string> kKeys = {"tracks", "duration", "playable", "composable", "hasProtectedContent"};

// Loads the keys and waits for the completion (bounded).
bool load(MediaAsset& asset)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    asset.loadValuesAsynchronously(kKeys, [&] {
        // The flag changes under the lock, so the waiter can't miss it between testing the
        // predicate and going to sleep. Notifying under the lock matters too: the waiter can't
        // return, and destroy `cv`, before notify_all is done. If the completion runs before the
        // wait begins, the predicate is already true and the wait returns at once.
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
}

class MediaAssetTest : public ::testing::Test {
protected:
    // googletest calls these once per suite, not per test. MovieFiles inherits them, so its suite
    // makes and deletes a TestMovies of its own through the same static pointer; this works
    // because suites run one after another.
    static void SetUpTestSuite() { movies = new TestMovies; }
    static void TearDownTestSuite() { delete movies; }
    static TestMovies* movies;
};
TestMovies* MediaAssetTest::movies = nullptr;

struct MovieCase {
    const char* name;
    MovieRecipe recipe;
    const char* fourCC;
    // Differs from composable: the Hap cases expect false here, yet the test wants isComposable()
    // true for every case.
    bool playable;
};

class MovieFiles : public MediaAssetTest, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(MovieFiles, LoadTheirTracksDurationAndFlags)
{
    const MovieCase& c = GetParam();
    MediaAsset asset(movies->movie(c.recipe));
    ASSERT_TRUE(load(asset));
    for (const auto& key : kKeys) {
        std::string error;
        EXPECT_EQ(asset.statusOfValue(key, &error), KeyStatus::Loaded) << key << ": " << error;
    }
    const auto video = asset.tracks(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(video[0].formatCodes.size(), 1u);
    EXPECT_EQ(platform::fourCCToString(video[0].formatCodes[0]), c.fourCC);
    EXPECT_EQ(video[0].width, c.recipe.width);
    EXPECT_EQ(video[0].height, c.recipe.height);
    // Frames over frame rate, as an exact fraction: 10 frames at 25 fps must give 10/25 s, and 7
    // at 30 fps 7/30 s, which no decimal timescale could hold.
    EXPECT_EQ(asset.duration(), MediaTime::make(c.recipe.frames, c.recipe.fps))
        << asset.duration().value << "/" << asset.duration().timescale;
    EXPECT_EQ(asset.isPlayable(), c.playable);
    EXPECT_TRUE(asset.isComposable());
    EXPECT_FALSE(asset.hasProtectedContent());

    // The reader opens the file by itself and must yield one sample per frame, so a dropped or
    // doubled sample shows in the count.
    platform::SampleReader reader(asset.path());
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    platform::Sample sample;
    int samples = 0;
    while (reader.next(sample))
        ++samples;
    EXPECT_EQ(samples, c.recipe.frames);
}

// Sets only the fields the cases vary; the others, such as the pixel format and file name, keep
// the defaults of MovieRecipe, and a test may still change them afterwards.
MovieRecipe recipe(MovieCodec codec, int frames, int fps, int width = 64, int height = 48)
{
    MovieRecipe s;
    s.codec = codec;
    s.frames = frames;
    s.fps = fps;
    s.width = width;
    s.height = height;
    return s;
}

// The lambda turns each case's name into the test's suffix. googletest demands that such names be
// unique and made of letters, digits and underscores, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Codecs, MovieFiles,
                         ::testing::Values(MovieCase{"H264", recipe(MovieCodec::H264, 10, 25), "avc1", true},
                                           MovieCase{"H264Odd", recipe(MovieCodec::H264, 7, 30, 50, 30), "avc1", true},
                                           MovieCase{"Hap", recipe(MovieCodec::Hap, 6, 25), "Hap1", false},
                                           MovieCase{"HapAlpha", recipe(MovieCodec::HapAlpha, 5, 24), "Hap5", false},
                                           MovieCase{"HapQ", recipe(MovieCodec::HapQ, 4, 30), "HapY", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaAssetTest, AudioOnlyFileHasNoVideoTrack)
{
    MediaAsset asset(movies->audioOnly());
    ASSERT_TRUE(load(asset));
    EXPECT_EQ(asset.statusOfValue("tracks"), KeyStatus::Loaded);
    EXPECT_TRUE(asset.tracks(MediaType::Video).empty());
    EXPECT_EQ(asset.tracks(MediaType::Audio).size(), 1u);
    EXPECT_TRUE(asset.isPlayable());
    EXPECT_NEAR(asset.duration().seconds(), 0.5, 0.05);
}

TEST_F(MediaAssetTest, MovieWithAnImageExtensionIsStillAMovie)
{
    MediaAsset asset(movies->copy(movies->movie({}), "disguised.png"));
    ASSERT_TRUE(load(asset));
    EXPECT_EQ(asset.tracks(MediaType::Video).size(), 1u);
}

// Files the layer must refuse without blocking, each with an error text.
TEST_F(MediaAssetTest, UnreadableFilesFailEveryKey)
{
    const std::string fifo = movies->path("fifo.mov");
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. An asset that simply opened the path would hang, and load() would give up after
    // 20 seconds.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Beside damaged and missing files, these are inputs that could lead FFmpeg elsewhere: a
    // playlist naming another file, and paths with a protocol prefix (concat:, file:, http:). They
    // must fail like the rest. /dev/zero can be opened but never ends, so reading it to the end
    // would not return.
    const std::string paths[] = {
        movies->truncated(movies->movie({}), "truncated.mp4"),
        movies->copy(movies->image("still.png"), "image.mov"),
        movies->text("playlist.mov", "ffconcat version 1.0\nfile h264.mp4\n"),
        movies->path("missing.mov"),
        fifo,
        "/dev/zero",
        movies->folder(),
        "concat:" + movies->path("h264.mp4"),
        "file:" + movies->path("h264.mp4"),
        "http://127.0.0.1:9/movie.mp4",
    };
    for (const auto& path : paths) {
        MediaAsset asset(path);
        ASSERT_TRUE(load(asset)) << path;
        for (const auto& key : kKeys) {
            std::string error;
            EXPECT_EQ(asset.statusOfValue(key, &error), KeyStatus::Failed) << path << " " << key;
            EXPECT_FALSE(error.empty()) << path;
        }
    }
}

TEST_F(MediaAssetTest, KeysStayUnknownUntilRequested)
{
    MediaAsset asset(movies->movie({}));
    EXPECT_EQ(asset.statusOfValue("duration"), KeyStatus::Unknown);
    std::atomic<bool> done{false};
    // An unknown key doesn't hold up the request: the completion must still run, with "bogus"
    // failed and "duration" loaded. "tracks" was not asked for, so it must stay unknown.
    asset.loadValuesAsynchronously({"duration", "bogus"}, [&] { done = true; });
    // Polls for at most 2000 x 5 ms, about 10 seconds, so a completion that never comes fails the
    // test instead of hanging it.
    for (int i = 0; i < 2000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(done);
    EXPECT_EQ(asset.statusOfValue("duration"), KeyStatus::Loaded);
    EXPECT_EQ(asset.statusOfValue("tracks"), KeyStatus::Unknown);
    EXPECT_EQ(asset.statusOfValue("bogus"), KeyStatus::Failed);
}

// Once the destructor has returned, no completion may run: it would touch
// whatever owned the asset.
TEST_F(MediaAssetTest, DestroyingCancelsTheCompletion)
{
    const std::string path = movies->movie({});
    for (int i = 0; i < 30; ++i) {
        // The completion holds its own references to both flags, so even one that runs after this
        // round has ended writes to live memory and can be noticed.
        auto destroyed = std::make_shared<std::atomic<bool>>(false);
        auto lateCompletion = std::make_shared<std::atomic<bool>>(false);
        {
            MediaAsset asset(path);
            asset.loadValuesAsynchronously(kKeys, [destroyed, lateCompletion] {
                // Keeps the completion busy for a while, so that the destructor can arrive in the
                // middle of it. A destructor that returned without waiting would let `destroyed`
                // become true before the check below.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (*destroyed)
                    *lateCompletion = true;
            });
            // The delay grows from 0 to 8.7 ms over the 30 rounds, so the destructor meets the
            // loading at different stages.
            std::this_thread::sleep_for(std::chrono::microseconds(300 * i));
        }
        *destroyed = true;
        // Longer than the completion's own 2 ms sleep, to give a stray one time to leave its mark
        // before the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(*lateCompletion) << i;
    }
}

TEST_F(MediaAssetTest, DecodedFramesShowTheirIndexInPresentationOrder)
{
    const MovieRecipe s = recipe(MovieCodec::H264, 10, 25);
    platform::VideoDecoder decoder(movies->movie(s), platform::VideoDecoder::Output::Bgra);
    ASSERT_TRUE(decoder.isOpen()) << decoder.error();
    platform::VideoFrame frame;
    int index = 0;
    while (decoder.nextFrame(frame)) {
        EXPECT_EQ(frame.presentationTime, MediaTime::make(index, 25));
        // Pixels are B, G, R, A, so red is at index 2 and blue at 0. The movie gives each index
        // its colour, so frames in decoding order would show the wrong one; the tolerance of 6
        // allows for lossy coding and colour conversion.
        const uint8_t* centre = frame.pixels + (frame.height / 2) * frame.stride + (frame.width / 2) * 4;
        const Rgb8 c = frameColour(index);
        EXPECT_NEAR(centre[2], c.r, 6) << index;
        EXPECT_NEAR(centre[1], c.g, 6) << index;
        EXPECT_NEAR(centre[0], c.b, 6) << index;
        const uint8_t* corner = frame.pixels + 4 * frame.stride + 4 * 4; // top-left marker
        EXPECT_GT(corner[0], 240);
        ++index;
    }
    EXPECT_EQ(index, 10);
}

// Pictures go into textures band by band, each band converted on its own: a
// band must come out as the rows of the whole picture's conversion, whatever
// the format's chroma rows, range and depth (where the scaler filters chroma
// across rows or dithers, a band's edges differ without the rows around it).
TEST_F(MediaAssetTest, PicturesConvertedBandByBandMatchTheWholeConversion)
{
    const struct {
        const char* pixelFormat;
        int width, height;
    } cases[] = {
        {"yuv420p", 66, 150},     // as most H.264 is
        {"yuvj420p", 64, 130},    // full range
        {"yuv420p10le", 64, 140}, // dithered down to 8 bits
        {"yuv422p10le", 48, 134},
        {"yuv444p", 63, 141},     // odd size
    };
    for (const auto& c : cases) {
        MovieRecipe r = recipe(MovieCodec::H264, 3, 25);
        r.pixelFormat = c.pixelFormat;
        r.width = c.width;
        r.height = c.height;
        r.name = std::string(c.pixelFormat) + ".mp4";
        platform::VideoDecoder decoder(movies->movie(r), platform::VideoDecoder::Output::Native);
        ASSERT_TRUE(decoder.isOpen()) << c.pixelFormat << ": " << decoder.error();
        platform::NativePicture picture;
        platform::BgraConverter converter;
        std::vector<uint8_t> whole;
        platform::BgraRows memory;
        int frames = 0;
        while (decoder.nextPicture(picture)) {
            ++frames;
            ASSERT_EQ(picture.width(), c.width);
            ASSERT_EQ(picture.height(), c.height);
            platform::VideoFrame frame;
            std::string error;
            // The whole picture is converted first, as the reference. The callback lends `whole`
            // as the destination, sized from the stride it is handed and the height.
            ASSERT_TRUE(converter.convert(picture, frame,
                                          [&](int, int h, int& stride) {
                                              whole.resize(size_t(stride) * size_t(h));
                                              return whole.data();
                                          },
                                          error))
                << error;
            // Only the visible pixels are compared, 264 bytes for a width of 66: a stride may be
            // longer, and the two strides may differ.
            const size_t rowBytes = size_t(c.width) * 4;
            // Bands of many rows, and bands starting off a chroma row.
            for (const int band : {128, 7}) {
                int differing = 0;
                // The last band is cut to what is left: 150 rows give bands of 128 and 22, or 21
                // bands of 7 and one of 3. With 7, the second band starts at row 7, in the middle
                // of a 4:2:0 chroma row, which covers two picture rows.
                for (int first = 0; first < c.height; first += band) {
                    const int count = std::min(band, c.height - first);
                    int stride = 0;
                    // `memory` is handed in again for each band, so a band must be compared before
                    // the next is asked for.
                    const uint8_t* rows = picture.bgraRows(first, count, stride, memory);
                    ASSERT_NE(rows, nullptr) << c.pixelFormat << " rows " << first;
                    for (int y = 0; y < count; ++y)
                        differing += std::memcmp(rows + size_t(stride) * size_t(y),
                                                 frame.pixels + size_t(frame.stride) * size_t(first + y), rowBytes) != 0;
                }
                EXPECT_EQ(differing, 0) << c.pixelFormat << ", bands of " << band << ", frame " << frames;
            }
        }
        EXPECT_EQ(frames, 3) << c.pixelFormat;
        int stride = 0;
        // Starts on a valid row but asks for one row too many, so the check has to cover the end
        // of the band and not just its start.
        EXPECT_EQ(picture.bgraRows(c.height - 1, 2, stride, memory), nullptr) << "past the last row";
    }
}

// Every upload borrows conversion memory; one made anew each time would be
// faulted in afresh for every picture.
TEST(BorrowedBgraRows, AreLentAgainWithWhatTheyGrewAndKeptWithinTheirBound)
{
    const uint8_t* grown = nullptr;
    {
        auto rows = platform::borrowBgraRows();
        rows->resize(size_t(1) << 20);
        // Kept only to compare addresses; the rows go back when the shared pointer leaves the
        // block, so nothing may be read through it.
        grown = rows->data();
    }
    {
        auto rows = platform::borrowBgraRows();
        EXPECT_EQ(rows->data(), grown) << "rows given back are lent again";
        EXPECT_GE(rows->capacity(), size_t(1) << 20);
    }

    // Two more than are kept, so that giving them all back must drop some.
    const size_t atOnce = platform::kKeptBgraRows + 2;
    std::vector<std::shared_ptr<platform::BgraRows>> lent;
    std::set<const uint8_t*> distinct;
    for (size_t i = 0; i < atOnce; ++i) {
        lent.push_back(platform::borrowBgraRows());
        // Gives each its own allocation, so that the addresses can be told apart, and a capacity
        // that marks it as used before when it is counted below.
        lent.back()->resize(4096);
        distinct.insert(lent.back()->data());
    }
    EXPECT_EQ(distinct.size(), atOnce) << "rows in use at once are never shared";
    lent.clear();
    size_t kept = 0;
    // Each one stays in `lent` while the next is borrowed; otherwise the same rows could come back
    // and be counted twice. Those beyond the kept number must come newly made, with less capacity.
    for (size_t i = 0; i < atOnce; ++i) {
        lent.push_back(platform::borrowBgraRows());
        kept += lent.back()->capacity() >= 4096;
    }
    EXPECT_EQ(kept, platform::kKeptBgraRows);

    // Rows idle for long are let go of; those given back just now stay.
    lent.clear();
    // Read after the rows were given back, so at this time they have been idle for next to
    // nothing.
    const auto now = std::chrono::steady_clock::now();
    platform::letIdleBgraRowsGo(now);
    EXPECT_GE(platform::borrowBgraRows()->capacity(), 4096u) << "given back just now";
    // The check above borrowed rows and gave them back a little later than `now`; the extra second
    // puts those past their life as well. The time is passed in, so the test needn't wait.
    platform::letIdleBgraRowsGo(now + platform::kBgraRowsIdleLife + std::chrono::seconds(1));
    EXPECT_EQ(platform::borrowBgraRows()->capacity(), 0u) << "idle past their life";
}

} // namespace
