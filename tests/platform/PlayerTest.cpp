#include "platform/hap/HapOutput.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/SampleReader.h"
#include "platform/memory/HeldMemory.h"
#include "platform/player/FrameReader.h"
#include "platform/player/Player.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <fstream>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace testing_support;
using platform::Composition;
using platform::MediaTime;
using platform::Player;
using platform::PlayerItem;

namespace {

bool waitUntil(const std::function<bool()>& done, double seconds = 10.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        movies = new TestMovies;
        MovieRecipe recipe;
        recipe.frames = 12;
        recipe.fps = 24;
        h264 = movies->movie(recipe);
        recipe.codec = MovieCodec::Hap;
        hap = movies->movie(recipe);
    }
    static void TearDownTestSuite() { delete movies; }

    void SetUp() override
    {
        player = std::make_unique<Player>([this] { return now.load(); }, [this](const std::string& e) {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.push_back(e);
        });
    }

    static std::shared_ptr<const platform::SourceTrack> source(const std::string& path)
    {
        return std::make_shared<platform::SourceTrack>(platform::SourceTrack{path, -1, MediaTime::make(12, 24)});
    }
    static std::shared_ptr<Composition> whole(const std::string& path)
    {
        auto c = std::make_shared<Composition>();
        c->insertTimeRange({MediaTime::zero(), MediaTime::make(12, 24)}, source(path), MediaTime::zero());
        return c;
    }
    void play(std::shared_ptr<Composition> composition)
    {
        item = std::make_shared<PlayerItem>(std::move(composition));
        item->addOutput(output);
        item->addOutput(hapOutput);
        player->replaceCurrentItem(item);
        ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItem::Status::Unknown; }));
        ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay) << item->error();
    }
    // Seeks and waits for the completion; returns its flag.
    bool seekTo(const MediaTime& t)
    {
        auto done = std::make_shared<std::atomic<int>>(-1);
        player->seek(t, [done](bool finished) { *done = finished ? 1 : 0; });
        EXPECT_TRUE(waitUntil([&] { return *done >= 0; }));
        return *done == 1;
    }
    // The frame index whose colour the picture due at `t` shows; -1 for none.
    int frameShownAt(const MediaTime& t) { return frameIn(output->copyPixelBufferForItemTime(t)); }
    static int frameIn(const std::shared_ptr<const platform::NativePicture>& buffer)
    {
        if (!buffer)
            return -1;
        int stride = 0;
        platform::BgraRows memory;
        const uint8_t* row = buffer->bgraRows(buffer->height() / 2, 1, stride, memory);
        if (!row)
            return -2;
        return frameOfPixel(row + (buffer->width() / 2) * 4);
    }
    // The same for a frame reader's BGRA picture.
    static int frameIn(const std::shared_ptr<const platform::PixelBuffer>& buffer)
    {
        if (!buffer)
            return -1;
        return frameOfPixel(buffer->pixels.data() + (buffer->height / 2) * buffer->stride + (buffer->width / 2) * 4);
    }
    static int frameOfPixel(const uint8_t* p)
    {
        for (int i = 0; i < 12; ++i) {
            const Rgb8 c = frameColour(i);
            if (std::abs(p[2] - c.r) <= 6 && std::abs(p[1] - c.g) <= 6 && std::abs(p[0] - c.b) <= 6)
                return i;
        }
        return -2;
    }

    static TestMovies* movies;
    static std::string h264, hap;
    std::atomic<double> now{100.0};
    std::vector<std::string> reported()
    {
        std::lock_guard<std::mutex> lock(errorsMutex);
        return errors;
    }
    std::mutex errorsMutex;
    std::vector<std::string> errors; // from the player's worker
    std::shared_ptr<platform::VideoOutput> output = std::make_shared<platform::VideoOutput>();
    std::shared_ptr<platform::hap::HapOutput> hapOutput = std::make_shared<platform::hap::HapOutput>();
    std::shared_ptr<PlayerItem> item;
    std::unique_ptr<Player> player;
};
TestMovies* PlayerTest::movies = nullptr;
std::string PlayerTest::h264, PlayerTest::hap;

// Exact seeks in a movie with B-frames, forwards and backwards, land on the
// frame shown at the target.
TEST_F(PlayerTest, SeeksShowTheFrameAtTheTarget)
{
    play(whole(h264));
    for (int k : {0, 5, 11, 3, 7, 6}) {
        const MediaTime target = MediaTime::make(2 * k + 1, 48); // mid-frame
        ASSERT_TRUE(seekTo(target)) << k;
        EXPECT_EQ(player->currentTime(), target);
        EXPECT_TRUE(output->hasNewPixelBufferForItemTime(target));
        EXPECT_EQ(frameShownAt(target), k);
        EXPECT_FALSE(output->hasNewPixelBufferForItemTime(target)) << "taken already";
    }
    EXPECT_TRUE(reported().empty());
}

TEST_F(PlayerTest, PlaysOnTheClockAndHoldsTheLastFrame)
{
    play(whole(h264));
    // Sampled in the middle of each frame's time.
    ASSERT_TRUE(seekTo(MediaTime::make(1, 48)));
    player->setRate(1.0f);
    for (int k = 0; k < 12; ++k) {
        const MediaTime t = player->currentTime();
        EXPECT_NEAR(t.seconds(), (2 * k + 1) / 48.0, 1e-6) << k;
        ASSERT_TRUE(waitUntil([&] { return output->hasNewPixelBufferForItemTime(t); })) << k;
        EXPECT_EQ(frameShownAt(t), k);
        now = now + 1.0 / 24.0;
    }
    now = now + 5.0;
    EXPECT_EQ(player->currentTime(), MediaTime::make(12, 24));
    EXPECT_FALSE(output->hasNewPixelBufferForItemTime(player->currentTime()));

    player->setRate(-2.0f);
    EXPECT_EQ(player->rate(), 0.0f);
}

// Decoded pictures are written into reused buffers: over many frames, every
// picture taken shows its own frame, and the ones the taker still holds (as
// the message thread holds the one it uploads) are never written again.
TEST_F(PlayerTest, PicturesStayTheirOwnWhileBuffersAreReused)
{
    auto c = std::make_shared<Composition>();
    constexpr int kLoops = 4;
    for (int i = 0; i < kLoops; ++i)
        c->insertTimeRange({MediaTime::zero(), MediaTime::make(12, 24)}, source(h264), MediaTime::make(i, 2));
    play(c);
    ASSERT_TRUE(seekTo(MediaTime::make(1, 48)));
    player->setRate(1.0f);
    struct Taken {
        std::shared_ptr<const platform::NativePicture> picture;
        int frame;
    };
    std::vector<Taken> holding; // the last few, as uploads and screens hold them
    for (int k = 0; k < 12 * kLoops; ++k) {
        const MediaTime t = player->currentTime();
        ASSERT_TRUE(waitUntil([&] { return output->hasNewPixelBufferForItemTime(t); })) << k;
        auto picture = output->copyPixelBufferForItemTime(t);
        ASSERT_EQ(frameIn(picture), k % 12) << k;
        holding.push_back({std::move(picture), k % 12});
        if (holding.size() > 3)
            holding.erase(holding.begin());
        for (const auto& h : holding)
            EXPECT_EQ(frameIn(h.picture), h.frame) << "overwritten while held, at frame " << k;
        now = now + 1.0 / 24.0;
    }
    EXPECT_TRUE(reported().empty());
}

// What a clip holds is counted where it is made (what the memory benchmark
// reports), and goes with the clip: once its player, item and output are gone,
// its decoder's pool and its queue hold nothing, and a picture a taker still
// holds (an upload under way) is given back when the taker lets go of it.
TEST_F(PlayerTest, NothingIsHeldOnceAClipStops)
{
    using platform::held::Holder;
    const auto held = [](Holder holder) { return platform::held::now(holder).pieces; };
    // Players of earlier tests may still be closing their decoders.
    ASSERT_TRUE(waitUntil([&] { return held(Holder::DecoderPictures) == 0; }));
    play(whole(h264));
    ASSERT_TRUE(seekTo(MediaTime::make(1, 48)));
    player->setRate(1.0f);
    std::shared_ptr<const platform::NativePicture> taken;
    for (int k = 0; k < 6; ++k) {
        const MediaTime t = player->currentTime();
        ASSERT_TRUE(waitUntil([&] { return output->hasNewPixelBufferForItemTime(t); })) << k;
        taken = output->copyPixelBufferForItemTime(t);
        now = now + 1.0 / 24.0;
    }
    ASSERT_TRUE(waitUntil([&] { return held(Holder::QueuedPictures) > 0; }));
    const auto pictures = platform::held::now(Holder::DecoderPictures);
    EXPECT_GE(pictures.pieces, 2) << "the one taken, and those the decoder refers to";
    EXPECT_GE(pictures.bytes, pictures.pieces * int64_t(taken->bytes()));

    player.reset();
    item.reset();
    output.reset();
    // The worker lets go of the item on the pool, closing the decoder there.
    EXPECT_TRUE(waitUntil([&] { return held(Holder::QueuedPictures) == 0; })) << held(Holder::QueuedPictures);
    EXPECT_TRUE(waitUntil([&] { return held(Holder::DecoderPictures) == 1; })) << held(Holder::DecoderPictures);
    EXPECT_EQ(platform::held::now(Holder::DecoderPictures).bytes, int64_t(taken->bytes()));
    taken.reset();
    EXPECT_EQ(held(Holder::DecoderPictures), 0);
    EXPECT_EQ(platform::held::now(Holder::DecoderPictures).bytes, 0);
}

TEST_F(PlayerTest, LoopsGapsAndStretchesFollowTheComposition)
{
    auto c = std::make_shared<Composition>();
    const auto movie = source(h264);
    // Frames 6-11 (0.25 s to 0.5 s) three times, a gap, then frames 0-1 at half speed.
    for (int i = 0; i < 3; ++i)
        c->insertTimeRange({MediaTime::make(1, 4), MediaTime::make(1, 4)}, movie, MediaTime::make(i, 4));
    c->insertTimeRange({MediaTime::zero(), MediaTime::make(2, 24)}, movie, MediaTime::make(1, 1));
    c->scaleTimeRange({MediaTime::make(1, 1), MediaTime::make(2, 24)}, MediaTime::make(4, 24));
    play(c);
    const std::pair<MediaTime, int> cases[] = {
        {MediaTime::make(1, 48), 6},                                  // first repetition
        {MediaTime::make(1, 4) + MediaTime::make(5, 48), 8},          // second
        {MediaTime::make(2, 4) + MediaTime::make(11, 48), 11},        // third, last frame
        {MediaTime::make(7, 8), -1},                                  // gap
        {MediaTime::make(1, 1) + MediaTime::make(3, 48), 0},          // stretched frame 0
        {MediaTime::make(1, 1) + MediaTime::make(5, 48), 1},          // stretched frame 1
    };
    for (const auto& [t, frame] : cases) {
        ASSERT_TRUE(seekTo(t));
        EXPECT_EQ(frameShownAt(t), frame) << t.seconds();
    }
}

TEST_F(PlayerTest, HapFramesGoToTheHapOutputOnly)
{
    play(whole(hap));
    const MediaTime t = MediaTime::make(7, 48);
    ASSERT_TRUE(seekTo(t));
    const auto frame = hapOutput->copyFrameClosestTo(t);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->codecType, platform::hap::kCodecHap);
    EXPECT_EQ(output->queued(), 0u);
}

// A damaged frame is reported and shows nothing; the frames around it play.
TEST_F(PlayerTest, DamagedHapFrameIsReportedAndSkipped)
{
    std::string damaged;
    {
        platform::SampleReader reader(hap);
        platform::Sample first;
        ASSERT_TRUE(reader.next(first));
        std::ifstream in(hap, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(first.data), 16));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] = char(0x42); // an unknown section type
        damaged = movies->text("damaged.mov", bytes);
    }
    play(whole(damaged));
    ASSERT_TRUE(seekTo(MediaTime::make(1, 48)));
    EXPECT_FALSE(hapOutput->copyFrameClosestTo(MediaTime::make(1, 48)));
    ASSERT_TRUE(seekTo(MediaTime::make(3, 48)));
    EXPECT_TRUE(hapOutput->copyFrameClosestTo(MediaTime::make(3, 48)));
    ASSERT_FALSE(reported().empty());
    EXPECT_EQ(reported().front(), "Damaged Hap frame in " + damaged + ": unknown section type 66");
}

int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// An arrangement cutting between many files keeps only a few of them open,
// and each open decoder holds only a few threads.
TEST_F(PlayerTest, ManySourcesKeepFewDecodersOpen)
{
    auto c = std::make_shared<Composition>();
    constexpr int kFiles = 10;
    for (int i = 0; i < kFiles; ++i)
        c->insertTimeRange({MediaTime::zero(), MediaTime::make(12, 24)},
                           source(movies->copy(h264, "source" + std::to_string(i) + ".mp4")), MediaTime::make(i, 2));
    play(c);
    const int before = threadCount();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kFiles; ++i) {
            const MediaTime t = MediaTime::make(i, 2) + MediaTime::make(2 * (i % 12) + 1, 48);
            ASSERT_TRUE(seekTo(t));
            EXPECT_EQ(frameShownAt(t), i % 12) << round << " " << i;
        }
    EXPECT_LE(threadCount(), before + 12);
    EXPECT_TRUE(reported().empty());
}

// Every player used to start a thread of its own (a 500-track set: 2,042).
// Now hundreds of players, made and playing, share the pool's threads (a Hap
// source decodes without threads of its own), and once destroyed leave the
// count where it was, the decoders' own threads (H.264) joined too.
TEST_F(PlayerTest, ManyPlayersShareThePoolAndLeaveNoThreadBehind)
{
    play(whole(hap)); // the pool runs from here
    // Players of earlier tests may still be closing their decoders.
    int baseline = threadCount();
    for (int steady = 0; steady < 30; ++steady) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (threadCount() != baseline) {
            baseline = threadCount();
            steady = 0;
        }
    }
    const struct {
        const char* name;
        const std::string& path;
        int players;
        bool threadsWhilePlaying;
    } cases[] = {{"Hap", hap, 300, false}, {"H.264", h264, 16, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Player>> players;
        std::vector<std::shared_ptr<PlayerItem>> items;
        for (int i = 0; i < c.players; ++i)
            players.push_back(std::make_unique<Player>([this] { return now.load(); }));
        EXPECT_EQ(threadCount(), baseline) << "made, a player has no thread";
        for (auto& p : players) {
            items.push_back(std::make_shared<PlayerItem>(whole(c.path)));
            items.back()->addOutput(std::make_shared<platform::VideoOutput>());
            items.back()->addOutput(std::make_shared<platform::hap::HapOutput>());
            p->replaceCurrentItem(items.back());
            p->setRate(1.0f);
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(items.begin(), items.end(),
                               [](const auto& item) { return item->status() == PlayerItem::Status::ReadyToPlay; });
        }, 60.0));
        if (!c.threadsWhilePlaying) {
            EXPECT_EQ(threadCount(), baseline);
        }
        players.clear();
        EXPECT_TRUE(waitUntil([&] { return threadCount() == baseline; })) << threadCount() << " for " << baseline;
    }
}

TEST_F(PlayerTest, ItemOfAMissingFileFails)
{
    item = std::make_shared<PlayerItem>(whole(movies->path("missing.mp4")));
    player->replaceCurrentItem(item);
    ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItem::Status::Unknown; }));
    EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
    EXPECT_FALSE(item->error().empty());
}

// A source that cannot be decoded says why, each time it is asked for.
TEST_F(PlayerTest, EveryRefusalSaysWhy)
{
    const std::string cases[] = {movies->path("missing.mp4"), movies->text("notes.mp4", "no movie"),
                                 movies->audioOnly()};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        SetUp();
        {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.clear();
        }
        item = std::make_shared<PlayerItem>(whole(path));
        item->addOutput(output);
        player->replaceCurrentItem(item);
        ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItem::Status::Unknown; }));
        EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
        EXPECT_FALSE(item->error().empty());
        EXPECT_FALSE(seekTo(MediaTime::make(1, 48)) && output->queued() > 0);
        ASSERT_TRUE(waitUntil([&] { return !reported().empty(); }));
        EXPECT_EQ(reported().front(), "Cannot decode " + path + ": " + item->error());
    }
}

// An MPEG-2 program stream names its stream only in its packets and stamps
// them with a clock that starts at about half a second: played as the asset
// describes it, its pictures come at their times from the movie's start.
TEST_F(PlayerTest, AnMpegProgramStreamPlaysFromItsFirstPicture)
{
    MovieRecipe recipe;
    recipe.codec = MovieCodec::Mpeg2;
    recipe.frames = 12;
    recipe.fps = 24;
    const std::string path = movies->movie(recipe);
    platform::MediaAsset asset(path);
    std::atomic<bool> loaded{false};
    asset.loadValuesAsynchronously({"tracks", "duration"}, [&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded.load(); }));
    const auto video = asset.tracks(platform::MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_NEAR(video[0].start.seconds(), 0.0, 1e-6);
    EXPECT_NEAR(asset.duration().seconds(), 0.5, 1e-6);

    auto c = std::make_shared<Composition>();
    c->insertTimeRange({MediaTime::zero(), asset.duration()},
                       std::make_shared<platform::SourceTrack>(platform::SourceTrack{path, video[0].trackIndex,
                                                                                     asset.duration()}),
                       MediaTime::zero());
    play(c);
    for (int k : {0, 5, 11, 3}) {
        ASSERT_TRUE(seekTo(MediaTime::make(2 * k + 1, 48))) << k;
        EXPECT_EQ(frameShownAt(MediaTime::make(2 * k + 1, 48)), k);
    }
    EXPECT_TRUE(reported().empty());
}

// Every seek completes exactly once, overtaken or not; one that a new item or
// the player's end overtook reports it did not finish.
TEST_F(PlayerTest, OvertakenSeeksCompleteOnceWithoutFinishing)
{
    play(whole(h264));
    // Owned by the completions too: one may still be running as the test ends.
    auto calls = std::make_shared<std::atomic<int>>(0), finished = std::make_shared<std::atomic<int>>(0);
    auto count = [calls, finished](bool f) {
        *finished += f ? 1 : 0;
        ++*calls;
    };
    for (int i = 0; i < 10; ++i)
        player->seek(MediaTime::make(i, 24), count);
    ASSERT_TRUE(waitUntil([&] { return *calls == 10; }));
    EXPECT_GE(finished->load(), 1);
    EXPECT_EQ(frameShownAt(MediaTime::make(9, 24)), 9);

    player->seek(MediaTime::make(3, 24), count);
    player->replaceCurrentItem(nullptr);
    player->seek(MediaTime::make(3, 24), count); // no item: never finishes
    player->seek(MediaTime::make(3, 24), count);
    player.reset();
    EXPECT_TRUE(waitUntil([&] { return *calls == 13; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls->load(), 13);
}

// A busy machine makes a player fall behind its clock. A movie of 8 s at 16
// fps with key frames 3 s apart, played with the clock jumping ahead as a
// stalled machine's does.
class FallingBehindTest : public PlayerTest {
protected:
    static constexpr int kFps = 16, kFrames = 128, kKeyInterval = 48;

    static void SetUpTestSuite()
    {
        PlayerTest::SetUpTestSuite();
        MovieRecipe recipe;
        recipe.frames = kFrames;
        recipe.fps = kFps;
        recipe.keyInterval = kKeyInterval;
        recipe.name = "long-groups.mp4";
        longGroups = movies->movie(recipe);
    }

    // Plays from `seconds` on at rate 1, the picture there shown.
    void playFrom(double seconds)
    {
        auto c = std::make_shared<Composition>();
        const MediaTime length = MediaTime::make(kFrames, kFps);
        c->insertTimeRange({MediaTime::zero(), length},
                           std::make_shared<platform::SourceTrack>(platform::SourceTrack{longGroups, -1, length}),
                           MediaTime::zero());
        play(c);
        ASSERT_TRUE(seekTo(MediaTime::fromSeconds(seconds, 1000000)));
        player->setRate(1.0f);
        expectShownAt(seconds);
    }
    // Moves the clock to item time `seconds`; the picture due there must come
    // (after the stale ones decoded before a jump).
    void expectShownAt(double seconds)
    {
        now = now + (seconds - player->currentTime().seconds());
        const MediaTime t = player->currentTime();
        const int wanted = int(seconds * kFps);
        int shown = -1;
        EXPECT_TRUE(waitUntil([&] {
            if (output->hasNewPixelBufferForItemTime(t))
                shown = frameNear(output->copyPixelBufferForItemTime(t));
            return shown == wanted;
        })) << seconds << " showed " << shown;
    }
    static int frameNear(const std::shared_ptr<const platform::NativePicture>& picture)
    {
        int stride = 0;
        platform::BgraRows memory;
        const uint8_t* row = picture ? picture->bgraRows(picture->height() / 2, 1, stride, memory) : nullptr;
        if (!row)
            return -1;
        const uint8_t* p = row + (picture->width() / 2) * 4;
        return nearestFrame(p[2], p[1], p[0], kFrames);
    }
    // Pictures decoded once the worker has filled its queue (no change for
    // 0.3 s: a sanitizer on loaded cores pauses it for tens of milliseconds).
    uint64_t settledDecodeCount()
    {
        uint64_t last = player->counts().decoded;
        for (int still = 0; still < 60;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const uint64_t decoded = player->counts().decoded;
            still = decoded == last ? still + 1 : 0;
            last = decoded;
        }
        return last;
    }

    static std::string longGroups;
};
std::string FallingBehindTest::longGroups;

// Catching up decodes on from where the decoder is, unless a key frame lies
// between: a seek would start again at the key frame before the play
// position, and a machine that keeps falling behind decoded the same stretch
// of a long group of pictures again at every catch-up, never catching up.
TEST_F(FallingBehindTest, CatchingUpDecodesNoPictureTwice)
{
    const struct {
        const char* name;
        double from, to;
        int mostDecoded; // decoding again from the key frame before `to` takes far more
    } cases[] = {
        {"no key frame between", 1.0, 2.6, 34},   // on: 25; from the key frame at 0: about 45
        {"a key frame between", 1.0, 4.03, 30},   // from the key frame at 3 s: 19; on: about 50
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a player of its own
        playFrom(c.from);
        const uint64_t before = settledDecodeCount();
        expectShownAt(c.to);
        EXPECT_LE(settledDecodeCount() - before, uint64_t(c.mostDecoded));
        EXPECT_EQ(player->counts().widened, 0) << "behind once is not a pattern";
    }
    EXPECT_TRUE(reported().empty());
}

// Falling behind again before a second of pictures came in time means the
// decoder's threads cannot keep up (60 fps, a busy machine): it reopens with
// more at its next key frame, and the pictures stay right across the change.
// Stalls a second of pictures apart are the machine's, not the decoder's.
TEST_F(FallingBehindTest, FallingBehindAgainSoonWidensTheDecoderAtItsNextKeyFrame)
{
    auto stepThrough = [&](double from, double to) {
        for (int frame = int(from * kFps) + 1; frame <= int(to * kFps); ++frame)
            expectShownAt((frame + 0.5) / kFps);
    };
    playFrom(0.53);
    expectShownAt(1.03);
    stepThrough(1.03, 2.4);
    expectShownAt(2.9);
    stepThrough(2.9, 3.3);
    EXPECT_EQ(player->counts().widened, 0) << "stalls apart, key frame at 3 s passed";

    expectShownAt(3.8);
    expectShownAt(4.3);
    EXPECT_EQ(player->counts().widened, 0) << "no key frame passed yet";
    stepThrough(4.3, 6.3);
    EXPECT_EQ(player->counts().widened, 1);
    EXPECT_TRUE(reported().empty());
}

// A 4K clip of one group of pictures, looped, on a machine so starved that
// its decoder gives a picture for every 0.4 s of the clock (a twelfth of its
// pace): each catch-up decodes on towards a play position that has moved
// on by the time it gets there. Pictures must keep coming, late, rather
// than none until the one due.
TEST_F(FallingBehindTest, AStarvedDecoderStillShowsPictures)
{
    MovieRecipe recipe;
    recipe.width = 3840;
    recipe.height = 2160;
    recipe.frames = 30;
    recipe.fps = 20;
    recipe.keyInterval = 250;
    recipe.name = "uhd.mp4";
    const std::string uhd = movies->movie(recipe);
    auto c = std::make_shared<Composition>();
    const MediaTime length = MediaTime::make(30, 20);
    const auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{uhd, -1, length});
    for (int i = 0; i < 1000; ++i)
        c->insertTimeRange({MediaTime::zero(), length}, source, MediaTime::make(30 * i, 20));
    play(c);
    ASSERT_TRUE(seekTo(MediaTime::zero()));
    player->setRate(1.0f);

    uint64_t decoded = player->counts().decoded, atLastPicture = decoded;
    uint64_t longestWait = 0; // pictures decoded without one shown
    int shown = 0;
    while (shown < 40) {
        ASSERT_TRUE(waitUntil([&] { return player->counts().decoded != decoded; })) << "the decoder stopped";
        decoded = player->counts().decoded;
        now = now + 0.4;
        const MediaTime t = player->currentTime();
        if (output->hasNewPixelBufferForItemTime(t) && output->copyPixelBufferForItemTime(t)) {
            ++shown;
            longestWait = std::max(longestWait, decoded - atLastPicture);
            atLastPicture = decoded;
        }
    }
    EXPECT_LE(longestWait, 4u) << "pictures decoded and none shown";
    EXPECT_TRUE(reported().empty());
}

} // namespace

namespace {

class FrameReaderTest : public PlayerTest {};

TEST_F(FrameReaderTest, GivesEveryFrameOfTheRangeThenEnds)
{
    struct Case {
        platform::TimeRange range;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {{MediaTime::make(3, 24), MediaTime::make(4, 24)}, {3, 4, 5, 6}},
        {{MediaTime::make(7, 48), MediaTime::make(1, 24)}, {3, 4}}, // half frames overlap
        {{MediaTime::zero(), MediaTime::make(1, 1)}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{MediaTime::make(2, 1), MediaTime::make(1, 1)}, {}},
    };
    // One decoding thread, and one per core.
    for (const int threads : {1, 0}) {
        for (const auto& c : cases) {
            platform::FrameReader reader(h264, c.range, 0, 0, threads);
            EXPECT_EQ(reader.status(), platform::FrameReader::Status::Unknown);
            reader.startReading();
            std::vector<int> got;
            std::vector<std::shared_ptr<const platform::NativePicture>> all; // held to the end: never reused
            platform::FrameReader::Picture picture;
            platform::FrameReader::Next next;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((next = reader.copyNextPicture(picture)) != platform::FrameReader::Next::Ended &&
                   std::chrono::steady_clock::now() < end) {
                if (next == platform::FrameReader::Next::Frame) {
                    ASSERT_TRUE(picture.decoded) << "at the movie's own size pictures come as decoded";
                    got.push_back(frameIn(picture.decoded));
                    all.push_back(picture.decoded);
                }
            }
            EXPECT_EQ(got, c.frames) << c.range.start.seconds() << " " << threads;
            std::vector<int> atTheEnd;
            for (const auto& b : all)
                atTheEnd.push_back(frameIn(b));
            EXPECT_EQ(atTheEnd, c.frames) << c.range.start.seconds() << " " << threads;
            EXPECT_EQ(reader.status(), platform::FrameReader::Status::Completed);
        }
    }
}

// A reader asked for a smaller picture scales every frame to it, colours kept.
TEST_F(FrameReaderTest, ScalesToTheOutputSize)
{
    platform::FrameReader reader(h264, {MediaTime::make(2, 24), MediaTime::make(2, 24)}, 16, 12);
    reader.startReading();
    std::vector<int> got;
    platform::FrameReader::Picture picture;
    platform::FrameReader::Next next;
    ASSERT_TRUE(waitUntil([&] {
        while ((next = reader.copyNextPicture(picture)) == platform::FrameReader::Next::Frame) {
            if (!picture.bgra) {
                ADD_FAILURE() << "a scaled picture comes as BGRA";
                return true;
            }
            EXPECT_EQ(picture.bgra->width, 16);
            EXPECT_EQ(picture.bgra->height, 12);
            got.push_back(frameIn(picture.bgra));
        }
        return next == platform::FrameReader::Next::Ended;
    }));
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
}

TEST_F(FrameReaderTest, UnreadableFileFailsAndCancelledReaderEnds)
{
    platform::FrameReader missing(movies->path("missing.mov"), {MediaTime::zero(), MediaTime::make(1, 1)});
    missing.startReading();
    platform::FrameReader::Picture picture;
    ASSERT_TRUE(waitUntil([&] { return missing.copyNextPicture(picture) == platform::FrameReader::Next::Ended; }));
    EXPECT_EQ(missing.status(), platform::FrameReader::Status::Failed);
    EXPECT_FALSE(missing.error().empty());

    platform::FrameReader reader(h264, {MediaTime::zero(), MediaTime::make(1, 1)});
    reader.startReading();
    reader.cancelReading();
    EXPECT_EQ(reader.copyNextPicture(picture), platform::FrameReader::Next::Ended);
    EXPECT_EQ(reader.status(), platform::FrameReader::Status::Cancelled);
}

} // namespace

namespace {

// Readers cost threads while they decode (FFmpeg's own for each open file,
// and two of their own); players of pictures up to 1080p decode on the pool's
// threads alone. Once they are gone the process is back to the threads it
// had. The decoding pool's threads, started by the first player, stay for
// the process: the baseline is taken after one played.
class ThreadCountTest : public PlayerTest {
protected:
    static int threadCount()
    {
        int n = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    }
    // The count once it has held still for a moment.
    static int settledThreadCount()
    {
        int last = threadCount(), same = 0;
        for (int i = 0; i < 500 && same < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int now = threadCount();
            same = now == last ? same + 1 : 0;
            last = now;
        }
        return last;
    }
};

TEST_F(ThreadCountTest, ReturnsToItsBaselineOnceManyPlayersOrReadersAreGone)
{
    play(whole(h264));
    player.reset();
    item.reset();

    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> make; // one that is decoding
        bool addsThreads;
    };
    const Case cases[] = {
        {"players",
         [] {
             auto made = std::make_shared<Player>(Player::Clock());
             auto playing = std::make_shared<PlayerItem>(whole(h264));
             playing->addOutput(std::make_shared<platform::VideoOutput>());
             made->replaceCurrentItem(playing);
             made->setRate(1.0f);
             EXPECT_TRUE(waitUntil([&] { return playing->status() != PlayerItem::Status::Unknown; }));
             return std::shared_ptr<void>(made);
         },
         false},
        {"frame readers",
         [] {
             auto made = std::make_shared<platform::FrameReader>(h264, platform::TimeRange{MediaTime::zero(), MediaTime::make(1, 1)});
             made->startReading();
             return std::shared_ptr<void>(made);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int baseline = settledThreadCount();
        std::vector<std::shared_ptr<void>> made;
        for (int i = 0; i < 24; ++i)
            made.push_back(c.make());
        EXPECT_EQ(threadCount() > baseline, c.addsThreads);
        made.clear();
        EXPECT_TRUE(waitUntil([&] { return threadCount() <= baseline; }))
            << threadCount() << " threads, " << baseline << " before";
    }
}

} // namespace
