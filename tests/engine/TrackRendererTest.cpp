// Audio tracks through the compositor: the clip picture their player shows,
// fitted into the track's buffer, or the input they monitor. Playback from
// Live's messages to the view is tested end to end in ClipPlaybackOscTest.
#include "tests/engine/CompositorTest.h"
#include "tests/media/PlaybackTest.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace compositor_testing;
using kestrava::foundation::live::Clip;
using kestrava::foundation::live::ClipPlayingMode;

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
    bool showsFrame(int expected, double seconds = testing_support::ConsoleRecorder::stepSeconds)
    {
        return testing_support::ConsoleRecorder::waitFor(
            [&] {
                frame();
                return masterFrame() == expected;
            },
            seconds);
    }
    static inline testing_support::TestMovies* movies = nullptr;
    std::unique_ptr<testing_support::ConsoleRecorder> console;
};

// A track's clips cost it a buffer (with its clear and blend) only while one
// can show: Live reports it triggered or playing, or the track plays an
// arrangement holding clips. Clips that merely name files cost nothing.
TEST_F(TrackRendererTest, OnlyClipsThatCanShowCostTheTrackABuffer)
{
    const std::string file = movies->image("named.png", 64, 48);
    struct Case {
        const char* name;
        ClipPlayingMode mode;
        int32_t playingSlot;
        bool arrangement;
        bool buffer;
    };
    const Case cases[] = {
        {"never reported", ClipPlayingMode::NotSet, 0, false, false},
        {"stopped", ClipPlayingMode::Stopped, -2, false, false},
        {"triggered", ClipPlayingMode::Triggered, 0, false, true},
        {"playing", ClipPlayingMode::Playing, 0, false, true},
        {"stopped, the arrangement not played", ClipPlayingMode::Stopped, -2, true, false},
        {"stopped, the arrangement played", ClipPlayingMode::Stopped, -1, true, true},
    };
    int64_t id = 10;
    for (const Case& c : cases) {
        auto t = track(id, TrackType::Audio);
        t->playingSlotIndex = c.playingSlot;
        auto slot = state->getOrCreateClipSlot(id * 10);
        state->setClipSlotClip(*slot, id * 10);
        slot->clip->filePath = file;
        slot->clip->playingMode = c.mode;
        state->setTrackClipSlots(*t, {slot->id});
        if (c.arrangement) {
            state->setTrackArrangementClips(*t, {id * 10 + 1});
            t->arrangementClips[0]->filePath = file;
        }
        ++id;
    }
    frame();
    id = 10;
    for (const Case& c : cases)
        EXPECT_EQ(engine->findTrackBuffer(id++) != nullptr, c.buffer) << c.name;
}

// Two hundred tracks of stopped clips naming real files beside one playing
// clip: only the playing track and the master hold buffers, and a clip that
// stops gives its track's buffer back at the next frame.
TEST_F(TrackRendererTest, AManyTrackSetOfStoppedClipsCostsNoBuffers)
{
    const std::string file = movies->image("many.png", 64, 48);
    auto playing = audioTrack({file});
    clipIn(playing, 0)->playingMode = ClipPlayingMode::Playing;
    constexpr int64_t first = 1000, count = 200, clipsEach = 5;
    for (int64_t id = first; id < first + count; ++id) {
        auto t = track(id, TrackType::Audio);
        t->playingSlotIndex = -2;
        std::vector<int64_t> slots;
        for (int64_t k = 0; k < clipsEach; ++k) {
            auto slot = state->getOrCreateClipSlot(id * 100 + k);
            state->setClipSlotClip(*slot, id * 100 + k);
            slot->clip->filePath = file;
            slot->clip->playingMode = ClipPlayingMode::Stopped;
            slots.push_back(slot->id);
        }
        state->setTrackClipSlots(*t, slots);
    }
    ASSERT_TRUE(showsFrame(0));
    for (int64_t id = first; id < first + count; ++id)
        ASSERT_FALSE(engine->findTrackBuffer(id)) << id;
    EXPECT_TRUE(engine->findTrackBuffer(2));

    clipIn(playing, 0)->playingMode = ClipPlayingMode::Stopped;
    playing->playingSlotIndex = -2;
    frame();
    EXPECT_FALSE(engine->findTrackBuffer(2));
    EXPECT_EQ(masterFrame(), -1);
}

// The frame keeps which tracks of the set could show while the set stands
// still. Among many quiet tracks, each kind of change that lets one show is
// seen on the very next frame, and so is its undoing.
TEST_F(TrackRendererTest, EveryChangeThatLetsATrackShowIsSeenOnTheNextFrame)
{
    const std::string file = movies->image("change.png", 64, 48);
    // An audio track with a stopped clip naming the file in its only slot.
    const auto quietClip = [&](int64_t id) {
        auto t = track(id, TrackType::Audio);
        t->playingSlotIndex = -2;
        auto slot = state->getOrCreateClipSlot(id * 10);
        state->setClipSlotClip(*slot, id * 10);
        slot->clip->filePath = file;
        slot->clip->playingMode = ClipPlayingMode::Stopped;
        state->setTrackClipSlots(*t, {slot->id});
        return t;
    };
    for (int64_t id = 5000; id < 5100; ++id)
        quietClip(id);
    solidTrack(3, {0.2f, 0.4f, 0.6f, 1.0f}); // what input routings name
    const auto clipOf = [&](const std::shared_ptr<Track>& t) { return t->clipSlots[0]->clip.read(); };
    // A MIDI track whose solid instrument is switched off.
    const auto quietInstrument = [&](int64_t id) {
        auto t = solidTrack(id, {1, 1, 1, 1});
        t->deviceChain->devices[0]->isActive = false;
        return t;
    };
    const auto firstDevice = [](const std::shared_ptr<Track>& t) { return t->deviceChain->devices[0]; };

    struct Case {
        const char* name;
        std::function<std::shared_ptr<Track>(int64_t id)> make; // a track that cannot show
        std::function<void(const std::shared_ptr<Track>&, bool show)> change;
    };
    const Case cases[] = {
        {"a clip starts or stops", quietClip,
         [&](const auto& t, bool show) {
             clipOf(t)->playingMode = show ? ClipPlayingMode::Playing : ClipPlayingMode::Stopped;
         }},
        {"a clip is triggered", quietClip,
         [&](const auto& t, bool show) {
             clipOf(t)->playingMode = show ? ClipPlayingMode::Triggered : ClipPlayingMode::Stopped;
         }},
        {"the arrangement plays",
         [&](int64_t id) {
             auto t = quietClip(id);
             state->setTrackArrangementClips(*t, {id * 10 + 1});
             t->arrangementClips[0]->filePath = file;
             return t;
         },
         [](const auto& t, bool show) { t->playingSlotIndex = show ? -1 : -2; }},
        {"a playing clip's file path",
         [&](int64_t id) {
             auto t = quietClip(id);
             t->playingSlotIndex = 0;
             clipOf(t)->filePath = "";
             clipOf(t)->playingMode = ClipPlayingMode::Playing;
             return t;
         },
         [&](const auto& t, bool show) { clipOf(t)->filePath = show ? file : ""; }},
        {"a slot gets or loses a playing clip",
         [&](int64_t id) {
             auto t = quietClip(id);
             clipOf(t)->playingMode = ClipPlayingMode::Playing;
             state->clearClipSlotClip(*t->clipSlots[0]);
             return t;
         },
         [&](const auto& t, bool show) {
             if (show)
                 state->setClipSlotClip(*t->clipSlots[0], t->id * 10);
             else
                 state->clearClipSlotClip(*t->clipSlots[0]);
         }},
        {"an instrument is switched on or off", quietInstrument,
         [&](const auto& t, bool show) { firstDevice(t)->isActive = show; }},
        {"a device's role",
         [&](int64_t id) {
             auto t = quietInstrument(id);
             firstDevice(t)->isActive = true;
             firstDevice(t)->role = DeviceRole::Status;
             return t;
         },
         [&](const auto& t, bool show) { firstDevice(t)->role = show ? DeviceRole::Instrument : DeviceRole::Status; }},
        {"a device's class gets or loses its plugin",
         [&](int64_t id) {
             auto t = quietInstrument(id);
             firstDevice(t)->isActive = true;
             firstDevice(t)->deviceClass = "unknown";
             return t;
         },
         [&](const auto& t, bool show) { firstDevice(t)->deviceClass = show ? "solid" : "unknown"; }},
        {"an instrument joins or leaves the chain", [&](int64_t id) { return track(id, TrackType::Midi); },
         [&](const auto& t, bool show) {
             if (show)
                 addDevice(*t->deviceChain, solid({1, 1, 1, 1}));
             else
                 state->setChainDevices(*t->deviceChain, {});
         }},
        {"a rack holding an instrument is switched on or off",
         [&](int64_t id) {
             auto t = track(id, TrackType::Midi);
             addDevice(*t->deviceChain, rack(DeviceRole::Instrument, {chain({solid({1, 1, 1, 1})})}));
             firstDevice(t)->isActive = false;
             return t;
         },
         [&](const auto& t, bool show) { firstDevice(t)->isActive = show; }},
        {"the track's type",
         [&](int64_t id) {
             auto t = quietClip(id);
             t->playingSlotIndex = 0;
             clipOf(t)->playingMode = ClipPlayingMode::Playing;
             t->type = TrackType::Midi;
             return t;
         },
         [](const auto& t, bool show) { t->type = show ? TrackType::Audio : TrackType::Midi; }},
        {"the track is added to or removed from the list",
         [&](int64_t id) {
             auto t = quietClip(id);
             clipOf(t)->playingMode = ClipPlayingMode::Playing;
             trackIds.pop_back();
             state->setTracks(trackIds);
             return t;
         },
         [&](const auto& t, bool show) {
             if (show)
                 trackIds.push_back(t->id);
             else
                 trackIds.pop_back();
             state->setTracks(trackIds);
         }},
        {"the input routing names a track that shows", [&](int64_t id) { return track(id, TrackType::Audio); },
         [](const auto& t, bool show) { t->inputRoutingTarget = show ? 3 : 0; }},
        {"the track follows its routings again",
         [&](int64_t id) {
             auto t = track(id, TrackType::Audio);
             t->inputRoutingTarget = 3;
             addDevice(*t->deviceChain, properties({{"followroutings", 0}}));
             return t;
         },
         [&](const auto& t, bool show) {
             firstDevice(t)->getOrCreateParam("followroutings")->values = {show ? 1 : 0};
         }},
    };
    int64_t id = 10;
    std::vector<std::shared_ptr<Track>> made;
    for (const Case& c : cases)
        made.push_back(c.make(id++));
    frame();
    frame();
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_FALSE(engine->findTrackBuffer(made[i]->id)) << cases[i].name;

    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].change(made[i], true);
        frame();
        EXPECT_TRUE(engine->findTrackBuffer(made[i]->id)) << cases[i].name;
        frame();
        cases[i].change(made[i], false);
        frame();
        EXPECT_FALSE(engine->findTrackBuffer(made[i]->id)) << cases[i].name << ", undone";
        frame();
    }
}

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

// A clip picture costs its track a pass only while the buffer may not hold
// it: a still picture is drawn once and then kept, and whatever may have put
// something else in the buffer, or fits the picture otherwise, draws it again.
TEST_F(TrackRendererTest, AStillPictureIsDrawnAgainOnlyWhenTheBufferMayNotHoldIt)
{
    auto t = audioTrack({movies->image("kept.png", 64, 48)});
    clipIn(t, 0)->playingMode = ClipPlayingMode::Playing;
    ASSERT_TRUE(showsFrame(0));
    const auto colour = testing_support::frameColour(0);
    const testing_support::Rgba8 still{colour.r, colour.g, colour.b, 255};

    std::shared_ptr<Device> effect;
    struct Case {
        const char* name;
        std::function<void()> change;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing changes", [] {}, false},
        {"nothing changes again", [] {}, false},
        {"an effect is added", [&] { addDevice(*t->deviceChain, effect = affine(1.0f, 0.0f)); }, true},
        {"the effect stays", [] {}, true},
        {"the effect is switched off", [&] { effect->isActive = false; }, true},
        {"nothing changes after the effect", [] {}, false},
        {"the stretch mode changes", [&] { addDevice(*t->deviceChain, properties({{"stretchmode", 1}})); }, true},
        {"nothing changes after the stretch mode", [] {}, false},
        {"the output size changes", [&] { size = {96, 48}; }, true},
        {"the track is hidden for a frame",
         [&] {
             t->volume = 0.0f;
             frame();
             t->volume = 1.0f;
         },
         true},
        {"nothing changes at the end", [] {}, false},
    };
    for (const Case& c : cases) {
        c.change();
        const auto before = engine->findTrackBuffer(2);
        const auto target = before ? before->toBuffer() : nullptr;
        const uint64_t stamp = target ? target->drawStamp() : 0;
        frame();
        const auto buffer = engine->findTrackBuffer(2)->toBuffer();
        EXPECT_EQ(buffer != target || buffer->drawStamp() != stamp, c.drawn) << c.name;
        EXPECT_TRUE(testing_support::near(pixel(buffer, size.x / 2, size.y / 2), still, 6)) << c.name;
    }
}

// A playing 10 fps movie drawn at the rate frames come: a picture that stays
// is kept, and the track still shows every new one, also Hap frames, which
// are uploaded into the texture of the picture before.
TEST_F(TrackRendererTest, AMoviePictureIsKeptOnlyUntilTheNextIsTaken)
{
    using testing_support::MovieCodec;
    for (const MovieCodec codec : {MovieCodec::H264, MovieCodec::Hap}) {
        SCOPED_TRACE(codec == MovieCodec::Hap ? "Hap" : "H.264");
        auto t = audioTrack({playback_testing::testMovie(*movies, codec, 100)});
        t->playingSlotIndex = 0;
        clipIn(t, 0)->playingMode = ClipPlayingMode::Playing;
        // The play head moves with the clock, at 120 bpm.
        const double start = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        const auto follow = [&] {
            const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0 - start;
            transport = TransportState(float(now * 2.0), 120.0f, now, true);
            return now;
        };
        ASSERT_TRUE(testing_support::ConsoleRecorder::waitFor([&] {
            follow();
            frame();
            return masterFrame() >= 0;
        }));
        int kept = 0, lastShown = masterFrame(), newPictures = 0;
        const double until = follow() + 4.0;
        while (follow() < until && newPictures < 6) {
            const auto buffer = engine->findTrackBuffer(2)->toBuffer();
            const uint64_t stamp = buffer->drawStamp();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame();
            kept += engine->findTrackBuffer(2)->toBuffer() == buffer && buffer->drawStamp() == stamp;
            const int shown = masterFrame();
            newPictures += shown != lastShown;
            lastShown = shown;
        }
        EXPECT_GE(newPictures, 6) << "the movie goes on";
        EXPECT_GT(kept, 0) << "a picture that stays costs no pass";
        clipIn(t, 0)->playingMode = ClipPlayingMode::Stopped;
        t->playingSlotIndex = -2;
        frame();
    }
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
    state->setChainDevices(*t->deviceChain, {});
    addDevice(*t->deviceChain, properties({{"followroutings", 0}}));
    EXPECT_TRUE(showsFrame(0));
}

} // namespace
