/*
 * Checks how a player follows a transport: each test drives sync() with a target position and then
 * reads rate, position and pictures back. The fixture's ready() gives a player whose item has
 * loaded, and following() takes it past its first seek, so that a test meets only the drift it
 * sets up. Time moves when a test stores a new value in now, so positions can be compared closely.
 * Seeks and pictures arrive asynchronously, so the tests wait for them before they judge the
 * outcome.
 */
#include "media/AvfPlayer.h"
#include "tests/media/PlaybackTest.h"

#include <cmath>

using namespace playback_testing;
using platform::MediaTime;
using testing_support::MovieCodec;

namespace {

class AvfPlayerTest : public PlaybackTest {
protected:
    // A player on the whole of a 10 s movie.
    std::unique_ptr<AvfPlayer> ready(MovieCodec codec = MovieCodec::H264)
    {
        auto player = std::make_unique<AvfPlayer>(clock());
        player->setItem(item(codec));
        EXPECT_TRUE(waitFor([&] { return player->isReady(); }));
        return player;
    }
    static std::shared_ptr<platform::PlayerItem> item(MovieCodec codec = MovieCodec::H264)
    {
        // The movie has 100 frames over 10 s, so a frame lasts 0.1 s and the frame shown at t
        // seconds is the whole part of 10 * t: 1.25 s shows frame 12.
        const std::string path = movie(codec, 100);
        auto composition = std::make_shared<platform::Composition>();
        composition->insertTimeRange({MediaTime::zero(), MediaTime::make(10, 1)},
                                     std::make_shared<platform::SourceTrack>(platform::SourceTrack{path, -1, MediaTime::make(10, 1)}),
                                     MediaTime::zero());
        return std::make_shared<platform::PlayerItem>(composition);
    }
    static TransportState playing(double time) { return TransportState(0.0f, 120.0f, time, true); }
    static void settleSeek(AvfPlayer& player)
    {
        EXPECT_TRUE(waitFor([&] { return !player.isSeeking(); }));
    }
    static double position(const AvfPlayer& player) { return player.currentTime().seconds(); }

    // A playing player at rate 1 whose forced first seek lies more than 4 s
    // back, so the next sync sees only the drift it is given.
    std::unique_ptr<AvfPlayer> following()
    {
        auto player = ready();
        // A stopped sync places the player at 1.0 but leaves the first seek pending. The playing
        // sync below uses that seek up, which getNeedsSeek() confirms.
        player->sync(TransportState(0.0f, 120.0f, now->load(), false), true, 1.0f, 1.0f);
        settleSeek(*player);
        player->sync(playing(now->load()), true, 1.125f, 1.0f); // exact in binary
        EXPECT_FALSE(player->getNeedsSeek());
        settleSeek(*player);
        // Moving the clock on 5 s ends the quiet time after the seek, in which sync() leaves the
        // rate alone.
        now->store(now->load() + 5.0);
        return player;
    }
};

TEST_F(AvfPlayerTest, WithoutAnItemNothingMoves)
{
    AvfPlayer player(clock());
    EXPECT_FALSE(player.isReady());
    EXPECT_FALSE(player.currentTime().valid);
    // A sync without an item has to be harmless: the rate stays 0, and a direct seek is refused
    // with false rather than remembered.
    player.sync(playing(now->load()), true, 1.0f, 1.0f);
    EXPECT_EQ(player.rate(), 0.0f);
    EXPECT_FALSE(player.seekToSeconds(1.0f));
    EXPECT_FALSE(player.newestFrame());
}

// One drift and the answer expected from a single sync: leave the rate, nudge it, or seek.
struct DriftCase {
    const char* name;
    double drift; // target minus position, seconds
    bool allowSeek;
    float rate;   // after the sync
    bool seeks;
};

class Drift : public AvfPlayerTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(Drift, IsLeftNudgedOrSought)
{
    const DriftCase& c = GetParam();
    auto player = following();
    const double at = position(*player);
    // A seek is recognised by its changed time stamp, which also works when the seek has finished
    // before the check.
    const float seekBefore = player->getLastSeekTime();
    player->sync(playing(now->load()), c.allowSeek, float(at + c.drift), 1.0f);
    EXPECT_NEAR(player->rate(), c.rate, 1e-4);
    EXPECT_EQ(player->getLastSeekTime() != seekBefore, c.seeks);
    if (c.seeks) {
        // Read without waiting for the seek to settle: the player has to report the new position
        // at once, or the next sync would see the old drift again.
        EXPECT_NEAR(position(*player), at + c.drift, 0.002);
    }
}

// A drift of 0.05 is left alone. Above it the rate becomes 1 + 2 * drift, held between 0.8 and
// 1.2: 0.08 gives 1.16, while 0.3 would give 1.6 and is cut to 1.2. Exactly 0.5 is neither nudged
// nor sought; this edge can be tested because 1.125 + 5 + 0.5 = 6.625 has no rounding as a float.
// Beyond it the player seeks if allowed and otherwise keeps its rate. Nudges do not need the
// permission to seek.
INSTANTIATE_TEST_SUITE_P(
    AvfPlayer, Drift,
    ::testing::Values(DriftCase{"Small", 0.05, true, 1.0f, false}, DriftCase{"NudgedAhead", 0.08, true, 1.16f, false},
                      DriftCase{"NudgeClamped", 0.3, true, 1.2f, false}, DriftCase{"NudgedBack", -0.3, true, 0.8f, false},
                      DriftCase{"ExactlyHalfASecond", 0.5, true, 1.0f, false}, DriftCase{"Large", 0.7, true, 1.0f, true},
                      DriftCase{"LargeWithoutMedia", 0.7, false, 1.0f, false},
                      DriftCase{"NudgedWithoutMedia", -0.3, false, 0.8f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AvfPlayerTest, QuietAfterASeekAndAfterANudge)
{
    auto player = following();
    double at = position(*player);
    player->sync(playing(now->load()), true, float(at + 0.7), 1.0f); // seeks
    settleSeek(*player);
    // Only 1.5 s after the seek, so neither the drift of 0.3 nor the wanted rate of 2 may change
    // anything.
    now->store(now->load() + 1.5);
    at = position(*player);
    player->sync(TransportState(0.0f, 240.0f, now->load(), true), true, float(at + 0.3), 2.0f);
    EXPECT_EQ(player->rate(), 1.0f) << "untouched within 2 s of a seek, whatever the tempo";

    // Now 2.5 s after the seek, the same drift of 0.3 is nudged, with the rate at its upper limit.
    now->store(now->load() + 1.0);
    at = position(*player);
    player->sync(playing(now->load()), true, float(at + 0.3), 1.0f);
    EXPECT_NEAR(player->rate(), 1.2f, 1e-4);
    // The target equals the position here, so only the age of the nudge, 0.5 s, can keep the rate
    // at 1.2.
    now->store(now->load() + 0.5);
    player->sync(playing(now->load()), true, float(position(*player)), 1.0f);
    EXPECT_NEAR(player->rate(), 1.2f, 1e-4) << "a nudge lasts a second";
    // The nudge is now 1.1 s old, and with no drift left the rate returns to 1.
    now->store(now->load() + 0.6);
    player->sync(playing(now->load()), true, float(position(*player)), 1.0f);
    EXPECT_EQ(player->rate(), 1.0f);
}

TEST_F(AvfPlayerTest, ANewItemSeeksAtTheFirstDriftHoweverSmall)
{
    auto player = ready();
    player->sync(TransportState(0.0f, 120.0f, now->load(), false), true, 1.0f, 1.0f);
    settleSeek(*player);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(position(*player), 1.0, 1e-6) << "stopped: placed at the target";
    // A drift of 0.07 would only be nudged on a player that already follows. The clock has not
    // moved since the stop, so reaching 1.07 proves a seek.
    player->sync(playing(now->load()), true, 1.07f, 1.0f);
    EXPECT_NEAR(position(*player), 1.07, 0.002);
    EXPECT_FALSE(player->getNeedsSeek());
}

TEST_F(AvfPlayerTest, StoppedWithoutMediaIsPausedInPlace)
{
    auto player = following();
    const double at = position(*player);
    // The target lies 1 s away, far enough for a seek, but seeking is not allowed: the player must
    // stop without moving.
    player->sync(TransportState(0.0f, 120.0f, now->load(), false), false, float(at + 1.0), 1.0f);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(position(*player), at, 1e-6);
}

TEST_F(AvfPlayerTest, TargetsThatAreNoNumberNeverSeek)
{
    auto player = following();
    const double at = position(*player);
    // Comparisons with NaN are false and infinity exceeds every limit, so both could slip through
    // plain drift checks. Either one has to stop the player where it is.
    for (float target : {std::nanf(""), INFINITY}) {
        player->sync(playing(now->load()), true, target, 1.0f);
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_FALSE(player->isSeeking());
        EXPECT_NEAR(position(*player), at, 1e-6);
    }
    // The target is good this time and only the wanted rate is NaN, which must stop the player as
    // well.
    player->sync(playing(now->load()), true, float(at), std::nanf(""));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(player->seekToSeconds(std::nanf("")));
}

TEST_F(AvfPlayerTest, NewestFrameOnlyWhenANewOneIsDue)
{
    auto player = ready();
    ASSERT_TRUE(player->seekToSeconds(1.25f));
    settleSeek(*player);
    const auto first = player->newestFrame();
    EXPECT_EQ(frameShown(first), 12);
    EXPECT_FALSE(player->newestFrame()) << "the same picture again is not new";
    // This step passes while the player is stopped and must not count. Only the 0.1 s after
    // setRate() does, giving 1.35 s and frame 13; counting both would give 1.45 s and frame 14.
    now->store(now->load() + 0.1);
    player->setRate(1.0f);
    now->store(now->load() + 0.1);
    ASSERT_TRUE(waitFor([&] { return frameShown(player->newestFrame()) == 13; }));
}

// A picture's name says its texels are unchanged: a new picture gets a new
// name, and one still held keeps its texels, Hap pictures too (each goes into
// a texture set of its own, refilled only once nobody holds it).
TEST_F(AvfPlayerTest, APictureKeepsItsNameExactlyAsLongAsItsTexels)
{
    for (const MovieCodec codec : {MovieCodec::H264, MovieCodec::Hap}) {
        SCOPED_TRACE(codec == MovieCodec::Hap ? "Hap" : "H.264");
        auto player = ready(codec);
        ASSERT_TRUE(player->seekToSeconds(1.25f));
        settleSeek(*player);
        auto held = player->newestFrame();
        ASSERT_EQ(frameShown(held), 12);
        const uint64_t first = player->pictureSerial();
        EXPECT_NE(first, 0u);

        // Asking again may or may not hand out a picture. In both cases the serial must stay,
        // since the frame is the same.
        if (auto again = player->newestFrame())
            held = std::move(again);
        EXPECT_EQ(player->pictureSerial(), first) << "the same frame again";
        EXPECT_EQ(frameShown(held), 12);

        // A second hold on the first picture, kept while held moves on to frame 20, so that a
        // reused texture would show up as changed texels.
        const auto firstPicture = held;
        ASSERT_TRUE(player->seekToSeconds(2.05f));
        settleSeek(*player);
        ASSERT_TRUE(waitFor([&] {
            if (auto next = player->newestFrame())
                held = std::move(next);
            return frameShown(held) == 20;
        }));
        EXPECT_NE(player->pictureSerial(), first);
        EXPECT_EQ(frameShown(firstPicture), 12) << "the earlier picture, still held, was rewritten";
    }
}

TEST_F(AvfPlayerTest, PrerollOnceAndNotForAReplacedItem)
{
    auto player = ready();
    player->setRate(1.0f);
    player->prerollSeek(MediaTime::make(2, 1));
    // Prerolling stops a running player, so that it waits at the requested time.
    EXPECT_EQ(player->rate(), 0.0f);
    player->prerollSeek(MediaTime::make(3, 1)); // ignored while the first runs
    ASSERT_TRUE(waitFor([&] { return player->isPrerolled(); }));
    EXPECT_NEAR(position(*player), 2.0, 1e-6);
    player->prerollSeek(MediaTime::make(3, 1)); // ignored once prerolled
    EXPECT_NEAR(position(*player), 2.0, 1e-6);
    EXPECT_EQ(frameShown(player->newestFrame()), 20);

    // A preroll whose item is replaced at once never marks the new item.
    player->prerollSeek(MediaTime::make(1, 1));
    player->setItem(item());
    EXPECT_FALSE(player->isPrerolled());
    EXPECT_FALSE(player->isSeeking());
    waitFor([] { return false; }, 0.2);
    EXPECT_FALSE(player->isPrerolled());
}

} // namespace
