// Clip playback from end to end: an OSC peer plays Live's control surface
// (handshake, a set whose audio tracks play the generated test movies, the
// transport started and stopped at chosen beats), the live link mirrors the
// set, the core object runs its frames as the output view does, and the
// picture of the view is read back.
#include "tests/engine/MovieOscTest.h"

#include <algorithm>
#include <cmath>

using core_testing::f;
using core_testing::i;
using core_testing::s;
using kestrava::foundation::appTime;
using kestrava::foundation::live::TrackType;
using testing_support::MovieCodec;
using testing_support::OscArg;

namespace {

constexpr int32_t masterId = 1, audioId = 2;

class ClipPlaybackOscTest : public core_testing::MovieOscTest {
protected:
    void clip(int32_t id, const std::string& property, std::vector<OscArg> values) { object("clip", id, property, values); }
    void audio(const std::string& property, std::vector<OscArg> values) { object("track", audioId, property, values); }

    // The test movie frame at the centre of the view; -1 for none.
    int shownFrame() const
    {
        const auto p = viewCentre();
        return testing_support::nearestFrame(p.r, p.g, p.b);
    }
    bool showsFrame(int expected) { return framesUntil([&] { return shownFrame() == expected; }, 10.0); }

    // The handshake with a set of the master and one audio track at 0 dB;
    // `sendSet` adds its clips before the refresh is done.
    void connect(const std::function<void()>& sendSet)
    {
        startRefresh();
        songAt(0.0f, "master_track", {i(masterId)});
        songAt(0.0f, "tracks", {i(audioId)});
        songAt(0.0f, "tempo", {f(tempo), f(liveTime())});
        object("track", masterId, "volume", {f(0.85f)});
        audio("type", {i(int32_t(TrackType::Audio))});
        audio("volume", {f(0.85f)});
        audio("output_routing_type", {i(masterId), i(0)});
        sendSet();
        finishRefresh();
        ASSERT_TRUE(framesUntil([&] {
            const auto state = link().getLiveState();
            const auto t = state->findTrack(audioId);
            return state->masterTrack && t && t->type == TrackType::Audio && t->volume == 0.85f;
        }));
    }
    // Session clips in slots 100, 101, ... of the audio track.
    void sessionClips(const std::vector<std::pair<int32_t, std::string>>& clips)
    {
        std::vector<OscArg> slots;
        for (size_t n = 0; n < clips.size(); ++n) {
            const int32_t slot = int32_t(100 + n);
            slots.push_back(i(slot));
            object("clip_slot", slot, "clip", {i(clips[n].first)});
            clip(clips[n].first, "file_path", {s(clips[n].second)});
            clip(clips[n].first, "start_time", {f(0.0f)});
        }
        audio("clip_slots", slots);
    }
    void play() { songAt(0.0f, "is_playing", {i(1), f(liveTime())}); }
    void stopAt(float beat) { songAt(beat, "is_playing", {i(0)}); }
    std::string movie(MovieCodec codec, int frames = 60) { return playback_testing::testMovie(*movies, codec, frames); }

    float tempo = 120.0f;
};

struct SessionCase {
    const char* name;
    MovieCodec codec;
    float tempo, beat;
    int frame;
};

class SessionClipOverOsc : public ClipPlaybackOscTest, public ::testing::WithParamInterface<SessionCase> {};

// A clip starting at 0 of a 10 fps movie, the transport stopped at a beat:
// at 120 BPM beat 5.1 is 2.55 s, frame 25.
TEST_P(SessionClipOverOsc, StoppedAtABeatShowsItsFrame)
{
    tempo = GetParam().tempo;
    connect([&] {
        sessionClips({{300, movie(GetParam().codec)}});
        audio("playing_slot_index", {i(0)});
        clip(300, "playing_mode", {i(2)});
    });
    play();
    ASSERT_TRUE(framesUntil([&] { return shownFrame() != -1; }));
    stopAt(GetParam().beat);
    EXPECT_TRUE(showsFrame(GetParam().frame));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SessionClipOverOsc,
                         ::testing::Values(SessionCase{"H264", MovieCodec::H264, 120.0f, 5.1f, 25},
                                           SessionCase{"Hap", MovieCodec::Hap, 120.0f, 5.1f, 25},
                                           SessionCase{"HapQ", MovieCodec::HapQ, 120.0f, 5.1f, 25},
                                           SessionCase{"H264At90", MovieCodec::H264, 90.0f, 6.0f, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1 s of movie per 4 beats, between the markers and beyond the last (beat 4).
TEST_F(ClipPlaybackOscTest, AWarpedArrangementClipBetweenAndBeyondItsMarkers)
{
    connect([&] {
        audio("arrangement_clips", {i(400)});
        audio("playing_slot_index", {i(-1)});
        clip(400, "file_path", {s(movie(MovieCodec::H264))});
        clip(400, "is_arrangement_clip", {i(1)});
        clip(400, "warping", {i(1)});
        clip(400, "warp_markers", {f(0), f(0), f(1), f(4)});
        clip(400, "start_time", {f(0)});
        clip(400, "end_time", {f(12)});
        clip(400, "loop_start", {f(0)});
        clip(400, "loop_end", {f(12)});
        clip(400, "start_marker", {f(0)});
    });
    stopAt(2.0f);
    EXPECT_TRUE(showsFrame(5));
    songAt(6.0f, "time0", {f(liveTime())}); // moved while stopped
    EXPECT_TRUE(showsFrame(15));
}

// A 0.5 s loop (1 beat at 120 BPM, warped 0.5 s per beat): in its third loop
// the view shows the frame of Live's position in the loop (nine frames in
// ten within one frame of it, none blank); stopped at beat 5.7, 0.35 s in.
TEST_F(ClipPlaybackOscTest, ALoopingClipAfterSeveralLoops)
{
    connect([&] {
        sessionClips({{300, movie(MovieCodec::H264, 20)}});
        clip(300, "warping", {i(1)});
        clip(300, "warp_markers", {f(0), f(0), f(1), f(2)});
        clip(300, "looping", {i(1)});
        clip(300, "loop_start", {f(0)});
        clip(300, "loop_end", {f(1)});
        clip(300, "start_marker", {f(0)});
        audio("playing_slot_index", {i(0)});
        clip(300, "playing_mode", {i(2)});
    });
    const float time0 = liveTime();
    songAt(0.0f, "is_playing", {i(1), f(time0)});
    int near = 0, checked = 0;
    EXPECT_TRUE(framesUntil([&] {
        const double elapsed = appTime() - double(time0);
        const int shown = shownFrame();
        if (elapsed > 1.0) {
            EXPECT_NE(shown, -1);
            const int expected = int(std::fmod(elapsed, 0.5) * 10.0);
            const int d = std::abs(shown - expected);
            near += shown >= 0 && (d <= 1 || d == 4) ? 1 : 0; // 4: the neighbour across the loop's end
            ++checked;
        }
        return elapsed > 1.5;
    }, 3.0));
    EXPECT_GE(near, checked * 9 / 10) << near << " of " << checked;
    stopAt(5.7f);
    EXPECT_TRUE(showsFrame(3));
}

struct LaunchCase {
    const char* name;
    bool triggeredFirst;
    bool image;
};

class LaunchOverOsc : public ClipPlaybackOscTest, public ::testing::WithParamInterface<LaunchCase> {};

// At 240 BPM clip A plays; B is launched and starts at beat 2 (0.5 s in), as
// Live reports it: triggered, then B playing and A stopped. No frame of the
// master is blank from A's first picture on, and B shows its start.
TEST_P(LaunchOverOsc, NeverShowsABlankFrame)
{
    const LaunchCase& c = GetParam();
    tempo = 240.0f;
    connect([&] {
        sessionClips({{300, movie(MovieCodec::H264)}, {301, c.image ? movies->image("b.png", 64, 48) : movie(MovieCodec::Hap)}});
        clip(301, "start_time", {f(2.0f)});
        audio("playing_slot_index", {i(0)});
        clip(300, "playing_mode", {i(2)});
    });
    play();
    const double start = appTime();
    ASSERT_TRUE(framesUntil([&] { return shownFrame() != -1; }));
    bool triggered = false, launched = false, bShown = false;
    EXPECT_TRUE(framesUntil([&] {
        const double elapsed = appTime() - start;
        if (c.triggeredFirst && !triggered && elapsed > 0.25) {
            clip(301, "playing_mode", {i(3)});
            triggered = true;
        }
        if (!launched && elapsed > 0.5) {
            clip(300, "playing_mode", {i(1)});
            clip(301, "playing_mode", {i(2)});
            audio("playing_slot_index", {i(1)});
            launched = true;
        }
        const int shown = shownFrame();
        EXPECT_NE(shown, -1) << "blank " << elapsed << " s in";
        bShown = bShown || (launched && shown >= 0 && shown <= 3); // A shows 5 and on by then
        return (bShown && elapsed > 1.0) || elapsed > 3.0;
    }));
    EXPECT_TRUE(bShown);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LaunchOverOsc,
                         ::testing::Values(LaunchCase{"Triggered", true, false},
                                           LaunchCase{"StraightToPlaying", false, false},
                                           LaunchCase{"Image", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipPlaybackOscTest, AnImageClipShowsItsPicture)
{
    connect([&] {
        sessionClips({{300, movies->image("still.JPG", 64, 48)}});
        audio("playing_slot_index", {i(0)});
        clip(300, "playing_mode", {i(2)});
    });
    play();
    EXPECT_TRUE(showsFrame(0));
}

// Live's position in a 12 s movie, followed for 10 s of playing: the view
// shows a frame within one frame (0.1 s) of it throughout.
TEST_F(ClipPlaybackOscTest, DriftCorrectionKeepsWithinOneFrameOverTenSeconds)
{
    connect([&] {
        sessionClips({{300, movie(MovieCodec::H264, 120)}});
        audio("playing_slot_index", {i(0)});
        clip(300, "playing_mode", {i(2)});
    });
    const float time0 = liveTime();
    songAt(0.0f, "is_playing", {i(1), f(time0)});
    ASSERT_TRUE(framesUntil([&] { return shownFrame() != -1; }));
    // Each frame is judged against Live's position over the frame's own
    // time span, so that a frame slowed by a busy machine is not counted
    // as drift.
    int checked = 0, off = 0, worst = 0;
    double nextFrame = 0.0;
    runUntil([&] {
        const double before = appTime();
        if (before < nextFrame)
            return false;
        nextFrame = before + 1.0 / 60.0;
        frame();
        const double after = appTime();
        const int shown = shownFrame();
        const int earliest = int((before - double(time0) - 0.01) * 10.0), latest = int((after - double(time0)) * 10.0);
        const int drift = shown < 0 ? 99 : std::max({0, earliest - shown, shown - latest});
        ++checked;
        worst = std::max(worst, drift);
        if (drift > 1 && ++off <= 5)
            ADD_FAILURE() << "frame " << shown << " shown " << before - double(time0) << "-" << after - double(time0)
                          << " s in";
        return after - double(time0) > 10.0;
    }, 12.0);
    EXPECT_GT(checked, 300);
    EXPECT_EQ(off, 0) << "worst drift " << worst << " frames";
}

} // namespace
