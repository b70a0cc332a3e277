/*
 * Tests how arrangement clips are laid out as movie compositions and which frames then appear. The
 * layout is checked first without playback: clipSegments turns a clip, a movie length and a tempo
 * into pieces of source and destination time. The other tests drive a TrackPlayer one frame at a
 * time over a track of shared clips, whose movies load in the background, so they poll until
 * compositions and players are ready. Warped and unwarped clips go into separate compositions with
 * a player each.
 */
#include "media/AvfArrangementPlayer.h"
#include "media/TrackPlayer.h"
#include "tests/media/PlaybackTest.h"

#include "platform/media/WorkQueue.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace playback_testing;
using testing_support::MovieCodec;

namespace {

// The tempo is in beats per minute. An empty expected list means that the clip adds nothing to the
// timeline.
struct SegmentCase {
    const char* name;
    std::function<void(Clip&)> setUp;
    float tempo;
    std::vector<CompositionSegment> expected;
};

// The markers are a flat list of pairs, movie second then beat: {0, 0, 1, 4} puts second 0 at beat
// 0 and second 1 at beat 4. The other four values are beats.
Clip warped(std::vector<float> markers, float startTime, float endTime, float loopStart, float loopEnd)
{
    Clip c(1);
    c.setWarping(true);
    c.setWarpMarkers(WarpMarkers(markers));
    c.startTime = startTime;
    c.setEndTime(endTime);
    c.setLoopStart(loopStart);
    c.setLoopEnd(loopEnd);
    return c;
}

class Segments : public ::testing::TestWithParam<SegmentCase> {};

// Segments over a 4 s movie: {source start, source duration, destination start, destination duration}.
TEST_P(Segments, OfAClip)
{
    const SegmentCase& c = GetParam();
    Clip clip(1);
    c.setUp(clip);
    const auto got = AvfArrangementComposition::clipSegments(clip, 4.0, c.tempo);
    // Must stop the test on a mismatch, since the loop indexes expected by the size of got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].sourceStart, c.expected[i].sourceStart, 1e-5) << i;
        EXPECT_NEAR(got[i].sourceDuration, c.expected[i].sourceDuration, 1e-5) << i;
        EXPECT_NEAR(got[i].destinationStart, c.expected[i].destinationStart, 1e-5) << i;
        EXPECT_NEAR(got[i].destinationDuration, c.expected[i].destinationDuration, 1e-5) << i;
    }
}

// At 120 BPM a beat lasts 0.5 s. BetweenMarkers: movie seconds 0 to 1 lie on beats 0 to 2 and
// seconds 1 to 3 on beats 2 to 4, so each piece fills 1 s. A loop that does not run forward gives
// one pass up to its end and no repetition: to beat 4 for EmptyLoop, to beat 2, half a movie
// second, for ReversedLoop. A tempo of zero or NaN gives no segments.
INSTANTIATE_TEST_SUITE_P(
    Arrangement, Segments,
    ::testing::Values(
        SegmentCase{"Unwarped",
                    [](Clip& c) {
                        // The start marker of an unwarped clip is in movie seconds, its start and
                        // end times are in beats. Beats 4 to 8 are seconds 2 to 4 of the timeline,
                        // filled at normal speed with movie seconds 1 to 3.
                        c.setStartMarker(1.0f);
                        c.startTime = 4.0f;
                        c.setEndTime(8.0f);
                    },
                    120.0f,
                    {{1, 2, 2, 2}}},
        SegmentCase{"UnwarpedPastTheMovie",
                    [](Clip& c) {
                        // Four beats ask for 2 s from second 3 on, but the 4 s movie has only 1 s
                        // left, so both durations are cut to 1.
                        c.setStartMarker(3.0f);
                        c.setEndTime(4.0f);
                    },
                    120.0f,
                    {{3, 1, 0, 1}}},
        SegmentCase{"Muted",
                    [](Clip& c) {
                        c.setEndTime(4.0f);
                        c.muted = true;
                    },
                    120.0f,
                    {}},
        SegmentCase{"WarpedWithoutMarkers",
                    [](Clip& c) {
                        c.setWarping(true);
                        c.setEndTime(4.0f);
                    },
                    120.0f,
                    {}},
        // One marker segment, used beyond its last marker too: 3 s of movie over 12 beats.
        SegmentCase{"BeyondTheLastMarker", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 12, 0, 12); }, 120.0f,
                    {{0, 3, 0, 6}}},
        SegmentCase{"BetweenMarkers", [](Clip& c) { c = warped({0, 0, 1, 2, 3, 4}, 0, 4, 0, 4); }, 120.0f,
                    {{0, 1, 0, 1}, {1, 2, 1, 1}}},
        // 10 beats of a 4-beat loop: the first pass, a whole repetition, half of one.
        SegmentCase{"LoopRepetitionsCutAtTheEnd", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 10, 0, 4); }, 120.0f,
                    {{0, 1, 0, 2}, {0, 1, 2, 2}, {0, 0.5, 4, 1}}},
        SegmentCase{"AtAnotherTempo", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 4, 0, 4); }, 60.0f, {{0, 1, 0, 4}}},
        SegmentCase{"EmptyLoop", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 10, 4, 4); }, 120.0f, {{0, 1, 0, 2}}},
        SegmentCase{"ReversedLoop", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 10, 4, 2); }, 120.0f, {{0, 0.5, 0, 1}}},
        // Markers that place the movie's start 1 s into the piece: its first second is missing.
        SegmentCase{"BeforeTheMovie", [](Clip& c) { c = warped({-1, 0, 1, 4}, 0, 4, 0, 4); }, 120.0f, {{0, 1, 1, 1}}},
        SegmentCase{"TempoZero", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 4, 0, 4); }, 0.0f, {}},
        SegmentCase{"TempoNaN", [](Clip& c) { c = warped({0, 0, 1, 4}, 0, 4, 0, 4); }, NAN, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArrangementSegments, ATinyLoopHasABoundedNumberOfRepetitions)
{
    // A loop of 0.001 beats in a clip of a million beats would need about a thousand million
    // segments. The limit counts repetitions after the first pass, hence the one more below.
    const Clip clip = warped({0, 0, 1, 4}, 0, 1.0e6f, 0, 1.0e-3f);
    const auto got = AvfArrangementComposition::clipSegments(clip, 4.0, 120.0f);
    EXPECT_EQ(got.size(), size_t(AvfArrangementComposition::maxRepetitions) + 1);
}

class ArrangementPlaybackTest : public PlaybackTest {
protected:
    // The track shares the clips instead of copying them, so a test can change a clip through its
    // own pointer and the next frame sees it. The clips passed in are themselves marked as
    // arrangement clips.
    std::shared_ptr<Track> arrangement(const std::vector<std::shared_ptr<Clip>>& clips)
    {
        auto t = track({});
        t->playingSlotIndex = -1;
        for (const auto& c : clips) {
            c->isArrangementClip = true;
            t->arrangementClips.push_back(c);
        }
        return t;
    }
    // Runs one update and reads the number of the movie frame in the resulting texture, -1 when
    // none is shown. It reads the clock but does not advance it.
    int frame(TrackPlayer& player, const std::shared_ptr<Track>& t, float beat, bool playing, float tempo = 120.0f)
    {
        player.update(t, TransportState(beat, tempo, now->load(), playing), 0.0f);
        return frameShown(player.texture());
    }
    // Frames until both kinds present in the track are built and ready.
    bool built(TrackPlayer& player, const std::shared_ptr<Track>& t)
    {
        return waitFor([&] {
            frame(player, t, 0.0f, false);
            auto& a = player.getArrangementPlayer();
            // A kind with no composition counts as done, so that a track of one kind can pass.
            // With both kinds this may hold once the first is built; a test that needs both must
            // ask for both itself.
            return (!a.getWarpedComposition() || a.getWarpedPlayer().isReady()) &&
                   (!a.getUnwarpedComposition() || a.getUnwarpedPlayer().isReady()) &&
                   (a.getWarpedComposition() || a.getUnwarpedComposition());
        });
    }
    // Covers beats 0 to 12, at one movie second per 4 beats. Each clip made here has id 1, so a
    // test with a second one gives it another id.
    static std::shared_ptr<Clip> warpedClip(const std::string& path)
    {
        auto c = std::make_shared<Clip>(warped({0, 0, 1, 4}, 0, 12, 0, 12));
        c->filePath = path;
        return c;
    }
};

struct BeatCase {
    float beat;
    int frame;
};

// 1 s of the 10 fps movie per 4 beats: half speed at 120 BPM, also past the
// last marker (beat 4).
TEST_F(ArrangementPlaybackTest, AWarpedClipBetweenAndBeyondItsMarkers)
{
    TrackPlayer player(clock());
    const auto t = arrangement({warpedClip(movie(MovieCodec::H264))});
    ASSERT_TRUE(built(player, t));
    // The beat divided by 4 gives the movie second, times 10 the frame, rounded down: beat 3.4 is
    // 0.85 s and frame 8, beat 10.2 is 2.55 s and frame 25.
    for (const BeatCase c : {BeatCase{2.0f, 5}, BeatCase{3.4f, 8}, BeatCase{6.0f, 15}, BeatCase{10.2f, 25}}) {
        EXPECT_TRUE(waitFor([&] { return frame(player, t, c.beat, false) == c.frame; })) << "beat " << c.beat;
        EXPECT_TRUE(player.isActive());
    }
}

TEST_F(ArrangementPlaybackTest, AnUnwarpedClipPlaysFromItsStartMarker)
{
    auto c = clip(1, movie(MovieCodec::H264));
    c->setStartMarker(1.0f);
    c->startTime = 4.0f;
    c->setEndTime(8.0f);
    TrackPlayer player(clock());
    const auto t = arrangement({c});
    ASSERT_TRUE(built(player, t));
    // Beat 6 at 120 BPM: 1 s into the clip, 2 s into the movie.
    EXPECT_TRUE(waitFor([&] { return frame(player, t, 6.0f, false) == 20; }));

    // Before the clip nothing lies under the play head: not shown, not sought.
    const double at = player.getArrangementPlayer().getUnwarpedPlayer().currentTime().seconds();
    EXPECT_EQ(frame(player, t, 2.0f, false), -1);
    EXPECT_FALSE(player.isActive());
    // Exact equality is meant: a seek to anywhere else, even to the clip's first frame, would
    // show.
    EXPECT_EQ(player.getArrangementPlayer().getUnwarpedPlayer().currentTime().seconds(), at);
}

TEST_F(ArrangementPlaybackTest, AtTwiceTheBuildTempoTheWarpedPlayerRunsTwiceAsFast)
{
    TrackPlayer player(clock());
    const auto t = arrangement({warpedClip(movie(MovieCodec::H264))});
    ASSERT_TRUE(built(player, t));
    auto& arrangementPlayer = player.getArrangementPlayer();
    EXPECT_EQ(arrangementPlayer.getBuildTempo(), 120.0f);
    // Parks the paused player at beat 2 first, so that the position already fits when play starts.
    // The timeline was laid out for 120 BPM, and 240 / 120 gives the rate 2.
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 2.0f, false) == 5; }));
    frame(player, t, 2.0f, true, 240.0f);
    EXPECT_EQ(arrangementPlayer.getWarpedPlayer().rate(), 2.0f);
}

TEST_F(ArrangementPlaybackTest, HapIsRefusedTheRestIsBuilt)
{
    TrackPlayer player(clock());
    auto hap = warpedClip(movie(MovieCodec::Hap));
    auto h264 = warpedClip(movie(MovieCodec::H264));
    // Moved behind the Hap clip's 12 beats; beat 20 at 120 BPM is the 10 s checked below.
    h264->startTime = 20.0f;
    h264->setEndTime(32.0f);
    h264->id = 2;
    const auto t = arrangement({hap, h264});
    ASSERT_TRUE(built(player, t));
    // A condition that never holds makes this a plain wait of 0.05 s, so its result is ignored.
    waitFor([] { return false; }, 0.05);
    EXPECT_TRUE(console->contains("The Hap codec is not supported in Arrangement View"));
    const auto& segments = player.getArrangementPlayer().getWarpedComposition()->getSegments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].destinationStart, 10.0);
}

TEST_F(ArrangementPlaybackTest, AChangedClipRebuildsOnlyItsKind)
{
    auto w = warpedClip(movie(MovieCodec::H264));
    auto u = clip(2, movie(MovieCodec::H264));
    u->startTime = 16.0f;
    u->setEndTime(20.0f);
    TrackPlayer player(clock());
    const auto t = arrangement({w, u});
    auto& a = player.getArrangementPlayer();
    // Both kinds must exist first: the two are built as their movies load.
    ASSERT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, false);
        return a.getWarpedComposition() && a.getUnwarpedComposition() && a.getWarpedPlayer().isReady() &&
               a.getUnwarpedPlayer().isReady();
    }));
    const auto warpedBefore = a.getWarpedComposition();
    const auto unwarpedBefore = a.getUnwarpedComposition();

    // Only the end moves, so the movie already loaded still serves and a single frame is enough
    // for the rebuild.
    u->setEndTime(18.0f);
    frame(player, t, 0.0f, false);
    EXPECT_EQ(a.getWarpedComposition(), warpedBefore);
    EXPECT_NE(a.getUnwarpedComposition(), unwarpedBefore);

    const auto unwarpedAfter = a.getUnwarpedComposition();
    w->setWarpMarkers(WarpMarkers({0, 0, 2, 4})); // new markers from Live, a new asset to wait for
    EXPECT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, false);
        return a.getWarpedComposition() != warpedBefore;
    }));
    EXPECT_EQ(a.getUnwarpedComposition(), unwarpedAfter);

    // Every clip gone: the compositions stay.
    const auto warpedAfter = a.getWarpedComposition();
    t->arrangementClips.clear();
    frame(player, t, 0.0f, false);
    EXPECT_EQ(a.getWarpedComposition(), warpedAfter);
    EXPECT_EQ(a.getUnwarpedComposition(), unwarpedAfter);
}

// A clip whose file cannot be found contributes nothing and holds up nothing.
TEST_F(ArrangementPlaybackTest, AMissingFileDoesNotHoldUpTheBuild)
{
    auto missing = warpedClip(movies->path("missing.mp4"));
    auto present = warpedClip(movie(MovieCodec::H264));
    present->id = 2;
    present->startTime = 20.0f;
    present->setEndTime(32.0f);
    TrackPlayer player(clock());
    const auto t = arrangement({missing, present});
    ASSERT_TRUE(built(player, t));
    EXPECT_EQ(player.getArrangementPlayer().getWarpedComposition()->getSegments().size(), 1u);
}

// A movie still loading at the build's deadline is built in once it loads,
// without the clips changing.
TEST_F(ArrangementPlaybackTest, AMovieLoadedAfterTheDeadlineIsBuiltIn)
{
    // Both loading workers held, so the movie cannot load before the deadline.
    struct Gate {
        // Guards held and open. The one condition variable serves both directions: the workers
        // report that they are held, the test that the gate is open.
        std::mutex mutex;
        std::condition_variable wake;
        int held = 0;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < 2; ++i)
        platform::runOnWorker([gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->held;
            gate->wake.notify_all();
            // Waiting gives up the mutex, so the second job can get in and count itself too.
            gate->wake.wait(lock, [&] { return gate->open; });
        });
    auto release = [gate] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->wake.notify_all();
    };
    bool bothHeld;
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        bothHeld = gate->wake.wait_for(lock, std::chrono::seconds(10), [&] { return gate->held == 2; });
    }
    if (!bothHeld) {
        // FAIL returns from the test, so the workers must be let go first or they would stay
        // blocked.
        release();
        FAIL() << "the loading workers were not free";
    }
    TrackPlayer player(clock());
    const auto t = arrangement({warpedClip(movie(MovieCodec::H264))});
    auto& a = player.getArrangementPlayer();
    // This frame has the player ask for the movie and starts the wait; the clock then jumps 1 s
    // past assetWait, so the next frame is beyond the deadline.
    frame(player, t, 0.0f, false);
    *now = *now + AvfArrangementPlayer::assetWait + 1.0;
    frame(player, t, 0.0f, false);
    // At the deadline a composition is made anyway, with no segments. The result is stored now and
    // checked after the release.
    const bool partial = a.getWarpedComposition() && a.getWarpedComposition()->getSegments().empty();
    release();
    EXPECT_TRUE(partial);
    EXPECT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, false);
        return a.getWarpedComposition() && a.getWarpedComposition()->getSegments().size() == 1;
    }));
}

// Beats and tempos come from the peer: none of them may make a NaN seek, a
// timeline laid out at no tempo, or stop the frame.
TEST_F(ArrangementPlaybackTest, ValuesThatAreNoNumberNeverMoveThePlayers)
{
    auto c = warpedClip(movie(MovieCodec::H264));
    TrackPlayer player(clock());
    const auto t = arrangement({c});
    ASSERT_TRUE(built(player, t));
    auto& a = player.getArrangementPlayer();
    const struct {
        float beat, tempo;
        bool playing;
    } cases[] = {{2.0f, 0.0f, true}, {2.0f, NAN, true},      {NAN, 120.0f, true}, {INFINITY, 120.0f, true},
                 {2.0f, 0.0f, false}, {2.0f, -60.0f, false}, {NAN, 120.0f, false}};
    for (const auto& v : cases) {
        c->setEndTime(c->getEndTime() + 1.0f); // a clip set to rebuild, at that tempo
        for (int n = 0; n < 3; ++n) {
            now->store(now->load() + 0.1);
            player.update(t, TransportState(v.beat, v.tempo, now->load(), v.playing), 0.0f);
            player.texture();
        }
        for (AvfPlayer* p : {&a.getWarpedPlayer(), &a.getUnwarpedPlayer()}) {
            const auto at = p->currentTime();
            EXPECT_TRUE(!at.valid || std::isfinite(at.seconds())) << v.beat << " " << v.tempo;
            EXPECT_TRUE(std::isfinite(p->rate()));
        }
        // The tempos 0, NaN and -60 must not be built with, although a changed clip is waiting;
        // the build tempo stays that of the first build.
        EXPECT_EQ(a.getBuildTempo(), 120.0f);
    }
}

} // namespace
