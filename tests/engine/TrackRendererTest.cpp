// Audio tracks through the compositor: the clip picture their player shows,
// fitted into the track's buffer and mixed into the master, read back from
// the master as the window would get it. The players run on the application
// clock, so transports that play are built from it.
#include "engine/GlobalSettings.h"
#include "foundation/Clock.h"
#include "tests/engine/CompositorTest.h"
#include "tests/media/PlaybackTest.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace compositor_testing;
using kestrava::foundation::appTime;
using kestrava::foundation::live::Clip;
using kestrava::foundation::live::ClipPlayingMode;
using kestrava::foundation::live::WarpMarkers;
using playback_testing::testMovie;
using testing_support::MovieCodec;

namespace {

class TrackRendererTest : public CompositorTest {
protected:
    static void SetUpTestSuite()
    {
        CompositorTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        movies = nullptr;
    }
    void SetUp() override
    {
        CompositorTest::SetUp();
        size = {64, 48};
        console = std::make_unique<testing_support::ConsoleRecorder>();
    }
    void TearDown() override
    {
        CompositorTest::TearDown();
        assetCache.clear();
    }

    // An audio track (id 2) whose slots hold one clip each.
    std::shared_ptr<Track> audioTrack(const std::vector<std::string>& paths)
    {
        auto t = track(2, TrackType::Audio);
        std::vector<int64_t> slotIds;
        for (size_t i = 0; i < paths.size(); ++i) {
            auto slot = state->getOrCreateClipSlot(int64_t(200 + i));
            state->setClipSlotClip(*slot, int64_t(300 + i));
            slot->clip->filePath = paths[i];
            slotIds.push_back(slot->id);
        }
        state->setTrackClipSlots(*t, slotIds);
        return t;
    }
    std::shared_ptr<Clip> clipIn(const std::shared_ptr<Track>& t, size_t slot) { return t->clipSlots.at(slot)->clip; }

    // The test movie frame the master shows at its centre; -1 for none.
    int masterFrame() const
    {
        const auto p = pixel(master(), size.x / 2, size.y / 2);
        return testing_support::nearestFrame(p.r, p.g, p.b);
    }
    // Frames (message loop in between) until the master shows `expected`.
    bool showsFrame(int expected, double seconds = 10.0)
    {
        return testing_support::ConsoleRecorder::waitFor(
            [&] {
                frame();
                return masterFrame() == expected;
            },
            seconds);
    }
    // Live's transport playing since `start` (application clock) at `tempo`, from `beat0`.
    TransportState playingSince(double start, float tempo = 120.0f, float beat0 = 0.0f) const
    {
        const double now = appTime();
        return TransportState(beat0 + float((now - start) * tempo / 60.0), tempo, now, true);
    }
    static TransportState stopped(float beat, float tempo = 120.0f)
    {
        return TransportState(beat, tempo, appTime(), false);
    }
    std::string movie(MovieCodec codec, int frames = 40) { return testMovie(*movies, codec, frames); }

    static inline testing_support::TestMovies* movies = nullptr;
    std::unique_ptr<testing_support::ConsoleRecorder> console;
};

struct SessionCase {
    const char* name;
    MovieCodec codec;
    float tempo, beat;
    int frame;
};

class SessionClipOnTheMaster : public TrackRendererTest, public ::testing::WithParamInterface<SessionCase> {};

// A clip launched at beat 0 of a 10 fps movie, the transport stopped at a beat:
// at 120 BPM beat 5.1 is 2.55 s, frame 25.
TEST_P(SessionClipOnTheMaster, ShowsTheFrameOfTheStoppedBeat)
{
    const SessionCase& c = GetParam();
    auto t = audioTrack({movie(c.codec, 60)});
    clipIn(t, 0)->playingMode = ClipPlayingMode::Playing;
    const double start = appTime();
    transport = playingSince(start, c.tempo);
    ASSERT_TRUE(testing_support::ConsoleRecorder::waitFor([&] {
        transport = playingSince(start, c.tempo);
        frame();
        return masterFrame() != -1;
    }));
    transport = stopped(c.beat, c.tempo);
    EXPECT_TRUE(showsFrame(c.frame));
}

INSTANTIATE_TEST_SUITE_P(TrackRenderer, SessionClipOnTheMaster,
                         ::testing::Values(SessionCase{"H264", MovieCodec::H264, 120.0f, 5.1f, 25},
                                           SessionCase{"Hap", MovieCodec::Hap, 120.0f, 5.1f, 25},
                                           SessionCase{"HapQ", MovieCodec::HapQ, 120.0f, 5.1f, 25},
                                           SessionCase{"H264At90", MovieCodec::H264, 90.0f, 6.0f, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1 s of movie per 4 beats, before and past the last marker (beat 4).
TEST_F(TrackRendererTest, AWarpedArrangementClipBetweenAndBeyondItsMarkers)
{
    auto t = track(2, TrackType::Audio);
    state->setTrackArrangementClips(*t, {400});
    auto c = t->arrangementClips.at(0);
    c->filePath = movie(MovieCodec::H264);
    c->isArrangementClip = true;
    c->setWarping(true);
    c->setWarpMarkers(WarpMarkers({0, 0, 1, 4}));
    c->setEndTime(12.0f);
    c->setLoopEnd(12.0f);
    t->playingSlotIndex = -1;
    for (const auto& [beat, expected] : {std::pair{2.0f, 5}, std::pair{6.0f, 15}, std::pair{10.2f, 25}}) {
        transport = stopped(beat);
        EXPECT_TRUE(showsFrame(expected)) << "beat " << beat;
    }
    transport = stopped(13.0f); // past the clip's end
    EXPECT_TRUE(showsFrame(-1));
}

// A 0.5 s loop (1 beat at 120 BPM) shows the frame of Live's position in the
// loop while it plays its third loop.
TEST_F(TrackRendererTest, ALoopingClipAfterSeveralLoops)
{
    auto t = audioTrack({movie(MovieCodec::H264, 20)});
    auto c = clipIn(t, 0);
    c->setWarping(true);
    c->setWarpMarkers(WarpMarkers({0, 0, 1, 2}));
    c->looping = true;
    c->setLoopEnd(1.0f);
    c->setEndTime(1.0f);
    c->playingMode = ClipPlayingMode::Playing;
    const double start = appTime();
    int near = 0, frames = 0;
    while (appTime() - start < 1.5) {
        transport = playingSince(start);
        frame();
        const double elapsed = appTime() - start;
        if (elapsed > 1.0) {
            ++frames;
            const int expected = int(std::fmod(elapsed, 0.5) * 10.0);
            const int shown = masterFrame();
            near += shown >= 0 && (std::abs(shown - expected) <= 1 || std::abs(shown - expected) == 4) ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_GT(frames, 0);
    EXPECT_GE(near, frames * 9 / 10) << near << " of " << frames << " frames near Live's position";
}

struct LaunchCase {
    const char* name;
    bool triggeredFirst;
    bool image;
};

class LaunchOnTheMaster : public TrackRendererTest, public ::testing::WithParamInterface<LaunchCase> {};

// Clip A plays at 240 BPM; B is launched to start at beat 2 (0.5 s). No frame
// of the master is blank from A's first picture until B shows its first frames.
TEST_P(LaunchOnTheMaster, NeverShowsABlankFrame)
{
    const LaunchCase& c = GetParam();
    auto t = audioTrack({movie(MovieCodec::H264), c.image ? movies->image("launch.png", 64, 48) : movie(MovieCodec::Hap, 60)});
    auto a = clipIn(t, 0), b = clipIn(t, 1);
    a->playingMode = ClipPlayingMode::Playing;
    b->startTime = 2.0f;
    const double start = appTime();
    bool seen = false, switched = false;
    while (appTime() - start < 1.0) {
        transport = playingSince(start, 240.0f);
        const float beat = transport.getBeat();
        if (c.triggeredFirst && beat >= 1.0f && beat < 2.0f)
            b->playingMode = ClipPlayingMode::Triggered;
        if (beat >= 2.0f) {
            a->playingMode = ClipPlayingMode::Stopped;
            b->playingMode = ClipPlayingMode::Playing;
        }
        frame();
        const int shown = masterFrame();
        seen = seen || shown != -1;
        if (seen) {
            ASSERT_NE(shown, -1) << "blank at beat " << beat;
        }
        if (beat >= 2.0f && shown >= 0 && shown <= 3) // A shows 5 and on by then
            switched = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(switched) << "B shows its start";
}

INSTANTIATE_TEST_SUITE_P(TrackRenderer, LaunchOnTheMaster,
                         ::testing::Values(LaunchCase{"Triggered", true, false},
                                           LaunchCase{"StraightToPlaying", false, false},
                                           LaunchCase{"Image", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 4:3 image in "Scale To Fit" on a 2:1 track buffer: centred at the
// buffer's height, the sides transparent black.
TEST_F(TrackRendererTest, AnImageClipFittedByTheStretchMode)
{
    size = {96, 48};
    auto t = audioTrack({movies->image("still.jpg", 32, 24)});
    clipIn(t, 0)->playingMode = ClipPlayingMode::Playing;
    ASSERT_TRUE(showsFrame(0));
    const auto buffer = engine->findTrackBuffer(2)->toBuffer();
    const auto colour = testing_support::frameColour(0);
    EXPECT_TRUE(testing_support::near(pixel(buffer, 48, 24), {colour.r, colour.g, colour.b, 255}, 6));
    EXPECT_TRUE(testing_support::near(pixel(buffer, 17, 24), {colour.r, colour.g, colour.b, 255}, 6));
    EXPECT_EQ(pixel(buffer, 14, 24), (testing_support::Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(pixel(buffer, 81, 24), (testing_support::Rgba8{0, 0, 0, 0}));
}

// Monitoring "auto" on an armed track shows the input while no clip plays,
// the clip as soon as one does; "followroutings" off shows the clip again.
TEST_F(TrackRendererTest, AClipUnderThePlayHeadTakesOverFromTheInput)
{
    const vec4 inputColour{0.8f, 0.4f, 0.2f, 1.0f};
    auto source = solidTrack(3, inputColour);
    auto t = audioTrack({movies->image("input.png", 64, 48)});
    t->inputRoutingType = 1;
    t->inputRoutingTarget = 3;
    t->inputRoutingChannel = "Post FX";
    t->currentMonitoringState = 1;
    t->arm = true;
    t->playingSlotIndex = -2;
    source->outputRoutingType = 6; // heard only through the audio track
    source->volume = 0.0f;
    frame();
    frame();
    EXPECT_PRED3(renderer_testing::nearVec, masterPixel(), inputColour, tolerance);

    t->playingSlotIndex = 0;
    clipIn(t, 0)->playingMode = ClipPlayingMode::Playing;
    EXPECT_TRUE(showsFrame(0));

    t->currentMonitoringState = 0; // "in": the input even while the clip plays
    frame(); // the tap, unasked for while the clip showed, is made anew
    frame();
    EXPECT_PRED3(renderer_testing::nearVec, masterPixel(), inputColour, tolerance);
    t->deviceChain->devices.clear();
    addDevice(*t->deviceChain, properties({{"followroutings", 0}}));
    EXPECT_TRUE(showsFrame(0));
}

} // namespace
