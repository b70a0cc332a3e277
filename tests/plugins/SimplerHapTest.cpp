// The single-player Hap sampler: where a note puts the movie and how opaque it
// is, worked out for each playback mode at chosen moments; then the plugin on
// the headless context playing generated Hap and Hap Q movies on a clock the
// test moves, showing the frame that the note and the time ask for.
#include "foundation/GlobalSettings.h"
#include "plugins/SimplerHap.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/media/PlaybackTest.h"
#include "tests/plugins/PluginGlTest.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kestrava::foundation::Adsr;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using testing_support::ConsoleRecorder;
using testing_support::MovieCodec;

namespace {


// --- Where a note puts the movie

struct PlayheadCase {
    const char* name;
    SimplerHap::Playback settings;
    int32_t note, velocity;
    double now;                // seconds since the note
    double released = -1.0;    // seconds since its note-off; -1 none
    float tempo = 120.0f;
    // Expected:
    bool plays;
    // Checked even where plays is false, so those cases still need the position the note would
    // have reached.
    float position, rate, opacity;
};

// The range defaults to the whole movie because a range from 0 to 0 plays nothing.
SimplerHap::Playback mode(int32_t playbackMode, float start = 0.0f, float end = 1.0f)
{
    SimplerHap::Playback p;
    p.playbackMode = playbackMode;
    p.rangeStart = start;
    p.rangeEnd = end;
    return p;
}
// Changes a copy and returns it, so a case can adjust a setting or two inline.
template <typename Change>
SimplerHap::Playback with(SimplerHap::Playback p, Change change)
{
    change(p);
    return p;
}

// A 10-second movie; the note at application time 100.
TEST(SimplerHapPlayhead, EachModePlaysWhereTheNoteAndTimeSay)
{
    // Fades in mode 1 differ in unit. Fade-in and release count beats: 2 beats at 120 BPM last 1
    // s, so 0.25 s in gives 0.25, and a 1-beat release is 1 - 0.125 / 0.5 = 0.75 after 0.125 s.
    // The fade at the region's end counts movie seconds: (10 - 9.5) / 2 = 0.25. In mode 2 note 36
    // is the first slice, and four slices last 2.5 s each, so note 38 starts at 5 s; the extra
    // 0.001 expected there is larger than the tolerance.
    const std::vector<PlayheadCase> cases{
        {"mode 0, note 60: the movie's speed", mode(0), 60, 127, 1.0, -1, 120, true, 1.0f, 1.0f, 1.0f},
        {"mode 0, note 72: twice", mode(0), 72, 127, 1.0, -1, 120, true, 2.0f, 2.0f, 1.0f},
        {"mode 0, note 48: half", mode(0), 48, 127, 1.0, -1, 120, true, 0.5f, 0.5f, 1.0f},
        {"mode 0, warp at 60 BPM against 120: half", with(mode(0), [](auto& p) { p.warp = true; }), 60, 127, 2.0, -1,
         60, true, 1.0f, 0.5f, 1.0f},
        {"mode 0 from the range's start", mode(0, 0.5f, 1.0f), 60, 127, 1.0, -1, 120, true, 6.0f, 1.0f, 1.0f},
        {"mode 0 up to the range's end", mode(0, 0.5f, 0.8f), 60, 127, 3.5, -1, 120, false, 8.5f, 1.0f, 1.0f},
        {"the default range (0, 0) plays nothing", mode(0, 0.0f, 0.0f), 60, 127, 0.5, -1, 120, false, 0.5f, 1.0f,
         1.0f},
        {"mode 1 with warp: tempo over bpm whatever the note",
         with(mode(1), [](auto& p) { p.warp = true; p.bpm = 100; }), 84, 127, 1.0, -1, 150, true, 1.5f, 1.5f, 1.0f},
        {"mode 1 without warp: the pitch", mode(1), 67, 127, 1.0, -1, 120, true, 1.498307f, 1.498307f, 1.0f},
        {"mode 1 fading in over 2 beats at 120 BPM", with(mode(1), [](auto& p) { p.fadeInTime = 2.0f; }), 60, 127,
         0.25, -1, 120, true, 0.25f, 1.0f, 0.25f},
        {"mode 1 fading out over the last 2 movie seconds", with(mode(1), [](auto& p) { p.fadeOutTime = 2.0f; }), 60,
         127, 9.5, -1, 120, true, 9.5f, 1.0f, 0.25f},
        {"mode 1 past the region", mode(1, 0.0f, 0.5f), 60, 127, 5.5, -1, 120, false, 5.5f, 1.0f, 0.0f},
        {"mode 1 after a note-off: the release fade in beats",
         with(mode(1), [](auto& p) { p.fadeOutTime = 1.0f; }), 60, 127, 2.0, 0.125, 120, true, 2.0f, 1.0f, 0.75f},
        {"mode 1, trigger mode 0: a note-off changes nothing",
         with(mode(1), [](auto& p) { p.fadeOutTime = 1.0f; p.triggerMode = 0; }), 60, 127, 2.0, 0.125, 120, true, 2.0f,
         1.0f, 1.0f},
        {"mode 1, no fade-out: gone at the note-off", mode(1), 60, 127, 2.0, 0.01, 120, false, 2.0f, 1.0f, 0.0f},
        {"velocity opacity 1: velocity 64 shows at 64/127",
         with(mode(1), [](auto& p) { p.velocityOpacity = 1.0f; }), 60, 64, 1.0, -1, 120, true, 1.0f, 1.0f,
         64.0f / 127.0f},
        {"velocity opacity 0: full whatever the velocity", mode(1), 60, 1, 1.0, -1, 120, true, 1.0f, 1.0f, 1.0f},
        {"mode 2, 4 slices: note 36 plays the first",
         with(mode(2), [](auto& p) { p.sliceRegions = 4; }), 36, 127, 1.0, -1, 120, true, 1.0f, 1.0f, 1.0f},
        {"mode 2, 4 slices: note 38 starts 5 seconds in",
         with(mode(2), [](auto& p) { p.sliceRegions = 4; }), 38, 127, 0.0, -1, 120, true, 5.001f, 1.0f, 1.0f},
        {"mode 2: past the slice's end", with(mode(2), [](auto& p) { p.sliceRegions = 4; }), 36, 127, 2.6, -1, 120,
         false, 2.6f, 1.0f, 0.0f},
        {"mode 2: a note below the first slice", with(mode(2), [](auto& p) { p.sliceRegions = 4; }), 35, 127, 0.5, -1,
         120, false, -2.0f, 1.0f, 1.0f},
        {"mode 2: a note past the last slice", with(mode(2), [](auto& p) { p.sliceRegions = 4; }), 40, 127, 0.5, -1,
         120, false, 10.5f, 1.0f, 1.0f},
        {"mode 2 with 0 slices plays the region as one", mode(2), 36, 127, 4.0, -1, 120, true, 4.0f, 1.0f, 1.0f},
    };
    for (const PlayheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TransportState noteTime(0.0f, c.tempo, 100.0, false);
        const Note note(c.note, c.velocity, noteTime);
        // The note-off lies the given time before now: with now 2 and released 0.125 it falls at
        // 101.875. With released at -1 this note is built but not passed on.
        const Note off(c.note, 0, TransportState(0.0f, c.tempo, 100.0 + c.now - c.released, false));
        Adsr envelope;
        // The envelope keeps its default settings, with which the mode 0 cases expect full
        // opacity.
        envelope.setNote(std::make_shared<Note>(note));
        const TransportState now(0.0f, c.tempo, 100.0 + c.now, false);
        // Called on the class, without a sampler, a movie or a renderer; all it is to go by is
        // passed in.
        const auto p = SimplerHap::playhead(c.settings, 10.0f, note, c.released >= 0 ? &off : nullptr, envelope,
                                            100.0 + c.now, now);
        EXPECT_EQ(p.plays, c.plays);
        EXPECT_NEAR(p.position, c.position, 1e-4f);
        EXPECT_NEAR(p.rate, c.rate, 1e-6f);
        EXPECT_NEAR(p.opacity, c.opacity, 1e-5f);
    }
}

TEST(SimplerHapPlayhead, Mode0FollowsTheEnvelopeAndHostileSettingsStayFinite)
{
    const Note note(60, 127, TransportState(0.0f, 120.0f, 0.0, false));
    Adsr envelope;
    envelope.attack = 2.0f; // beats: 1 s at 120 BPM
    envelope.setNote(std::make_shared<Note>(note));
    // Half a second into an attack of one second, the opacity has to be half.
    const auto half = SimplerHap::playhead(mode(0), 10.0f, note, nullptr, envelope, 0.5,
                                           TransportState(0.0f, 120.0f, 0.5, false));
    EXPECT_NEAR(half.opacity, 0.5f, 1e-5f);

    // A range starting below 0 and ending far past 1, a negative fade, a huge velocity mix and a
    // negative slice count, tried in each mode.
    SimplerHap::Playback hostile = mode(1, -3.0f, 1.0e4f);
    hostile.fadeInTime = -1.0f;
    hostile.fadeOutTime = 0.0f;
    hostile.velocityOpacity = 1.0e4f;
    hostile.sliceRegions = -7;
    for (int32_t m : {0, 1, 2}) {
        hostile.playbackMode = m;
        // From the very start to long past the end. The inner loop runs without a note-off and
        // then with the note itself in that role, which puts the release at the moment of the
        // start.
        for (double t : {0.0, 1.0e-9, 5.0, 1.0e9})
            for (const Note* off : {static_cast<const Note*>(nullptr), &note}) {
                const auto p = SimplerHap::playhead(hostile, 10.0f, note, off, envelope, t,
                                                    TransportState(0.0f, 120.0f, t, false));
                EXPECT_TRUE(std::isfinite(p.opacity) && p.opacity >= 0.0f && p.opacity <= 1.0f) << m << " " << t;
                // The park position must lie within the 10-second movie even when nothing plays.
                EXPECT_TRUE(std::isfinite(p.park) && p.park >= 0.0f && p.park <= 10.0f) << m << " " << t;
                // Position and rate only have to be finite while the movie plays.
                EXPECT_TRUE(!p.plays || (std::isfinite(p.position) && std::isfinite(p.rate))) << m << " " << t;
            }
    }
}

// --- The plugin playing movies

class SimplerHapTest : public plugin_testing::PluginGlTest {
protected:
    static void SetUpTestSuite()
    {
        PluginGlTest::SetUpTestSuite();
        // Made once per suite and shared by its tests. The parameterised suite inherits this and
        // makes its own set.
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        // Cleared so that the next suite using this pointer does not find a deleted object.
        movies = nullptr;
    }
    void SetUp() override
    {
        PluginGlTest::SetUp();
        console = std::make_unique<ConsoleRecorder>();
        // The lambda holds its own share of the clock, so the sampler reads the same value the
        // test moves.
        sampler = std::make_shared<SimplerHap>([clock = clock] { return clock->load(); });
        output = renderer->CreateFbo({64, 48});
    }
    void TearDown() override
    {
        // Sampler and target go before the base fixture is taken down.
        sampler.reset();
        output.reset();
        PluginGlTest::TearDown();
    }

    static std::string movie(MovieCodec codec) { return playback_testing::testMovie(*movies, codec, 60); }

    void set(const std::string& name, std::vector<juce::var> values)
    {
        auto param = std::make_shared<DeviceParam>(juce::String(name));
        param->values = std::move(values);
        EXPECT_TRUE(sampler->setParameter(juce::String(name), param)) << name;
    }
    // Stamps the current clock and tempo, so a note built from it starts at this moment.
    TransportState transport() const { return TransportState(0.0f, tempo, clock->load(), false); }
    void frame(const SimplerHap::NoteList& notes = {})
    {
        // Without clearing, a frame in which the sampler draws nothing would still show the
        // previous picture, and shownFrame could not return -1.
        output->clear();
        sampler->setNotes(notes);
        sampler->process(transport(), output, {});
    }
    // Frames (the path sent each one, as the host does) until the load settles.
    bool load(const std::string& path)
    {
        // True means only that loading has ended, not that it worked: a refused movie settles too.
        // Tests ask hasMovie as well.
        return ConsoleRecorder::waitFor([&] {
            set("path", {juce::String(path)});
            frame();
            return !sampler->isLoading();
        });
    }
    void play(int32_t note, int32_t velocity = 127)
    {
        // The note is handed over in this one frame. Later frames pass an empty list, and the note
        // plays on until a note-off or a reset.
        frame({std::make_shared<Note>(note, velocity, transport())});
    }
    // The test movie frame at the output's centre; -1 for none.
    int shownFrame() const
    {
        const auto p = pixel(output, 32, 24);
        // Below half alpha counts as nothing shown; otherwise the colour tells which frame it is.
        return p.a < 128 ? -1 : testing_support::nearestFrame(p.r, p.g, p.b);
    }
    // Draws repeatedly until the frame appears or the wait gives up. The clock stands still
    // meanwhile, so a slow decode does not change which frame is right.
    bool showsFrame(int expected)
    {
        return ConsoleRecorder::waitFor([&] {
            frame();
            return shownFrame() == expected;
        });
    }

    static inline testing_support::TestMovies* movies = nullptr;
    std::unique_ptr<ConsoleRecorder> console;
    // Shared with the sampler's clock function. It starts at 50 and moves only when a test moves
    // it.
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(50.0);
    float tempo = 120.0f;
    std::shared_ptr<SimplerHap> sampler;
    std::shared_ptr<Fbo> output;
};

struct FrameCase {
    const char* name;
    std::vector<std::pair<std::string, std::vector<juce::var>>> settings;
    int32_t note;
    double after; // seconds after the note
    float tempo;
    int frame;    // of a 10 fps movie of 60 frames
};

class SimplerHapMovies : public SimplerHapTest, public ::testing::WithParamInterface<MovieCodec> {};

TEST_P(SimplerHapMovies, ShowTheFrameTheNoteAndTimeAskFor)
{
    // The times aim between two frame changes, so rounding cannot tip the result: 1.05 s at 10 fps
    // is 10.5, frame 10. At twice the speed 1.025 s gives 20.5, frame 20. From the middle it is 3
    // + 1.05 s, frame 40. A quarter of the 6-second movie is 1.5 s, so the third slice starts at 3
    // s and 0.55 s later shows frame 35.
    const std::vector<FrameCase> cases{
        {"mode 1, note 60: 1.05 s in", {{"playbackMode", {1}}}, 60, 1.05, 120.0f, 10},
        {"mode 0, note 72 plays twice as fast", {{"playbackMode", {0}}}, 72, 1.025, 120.0f, 20},
        {"mode 0, warp: Live at 60 BPM, the movie at 120",
         {{"playbackMode", {0}}, {"warp", {1}}, {"bpm", {120}}},
         60,
         2.1,
         60.0f,
         10},
        {"mode 1 from the middle of the movie", {{"playbackMode", {1}}, {"range", {50, 100}}}, 60, 1.05, 120.0f, 40},
        {"mode 2, 4 slices: note 38 plays the third", {{"playbackMode", {2}}, {"sliceRegions", {4}}}, 38, 0.55, 120.0f,
         35},
    };
    ASSERT_TRUE(load(movie(GetParam())));
    ASSERT_TRUE(sampler->hasMovie());
    // One sampler serves all the cases, so range and warp are put back first, or a case would
    // inherit them from the one before.
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        set("range", {0, 100});
        set("warp", {0});
        for (const auto& [name, values] : c.settings)
            set(name, values);
        // Must come before play, which stamps the tempo into the note.
        tempo = c.tempo;
        play(c.note);
        *clock = clock->load() + c.after;
        EXPECT_TRUE(showsFrame(c.frame)) << "shows " << shownFrame();
        *clock = clock->load() + 10.0; // the region has long ended: parked, nothing shown
        // Even the slowest case is over by then: at half speed, 12.1 s reach 6.05 s of a 6-second
        // movie.
        EXPECT_TRUE(showsFrame(-1)) << "shows " << shownFrame();
    }
}

// Runs the whole table once per codec and names each run after it.
INSTANTIATE_TEST_SUITE_P(Hap, SimplerHapMovies, ::testing::Values(MovieCodec::Hap, MovieCodec::HapQ),
                         [](const auto& info) { return info.param == MovieCodec::Hap ? "Hap" : "HapQ"; });

TEST_F(SimplerHapTest, ANonHapMovieLeavesThePlayingOneAndNoneUnloads)
{
    ASSERT_TRUE(load(movie(MovieCodec::Hap)));
    set("range", {0, 100});
    play(60);
    *clock = clock->load() + 0.55;
    ASSERT_TRUE(showsFrame(5));

    // The load settles, yet the H.264 movie is not taken over, so hasMovie below still speaks of
    // the Hap one.
    ASSERT_TRUE(load(movie(MovieCodec::H264)));
    EXPECT_TRUE(sampler->hasMovie());
    *clock = clock->load() + 1.0;
    // The old note still counts: 0.55 + 1 = 1.55 s, frame 15. A restart at the failed load would
    // show an earlier frame.
    EXPECT_TRUE(showsFrame(15)) << "the Hap movie plays on; shows " << shownFrame();

    set("path", {"none"});
    // Unloading takes effect at once, without waiting or drawing a frame.
    EXPECT_FALSE(sampler->hasMovie());
    frame();
    EXPECT_EQ(shownFrame(), -1);
    // A new note with nothing loaded draws nothing.
    play(60);
    EXPECT_EQ(shownFrame(), -1);
}

TEST_F(SimplerHapTest, AMissingFileIsFoundByNameInTheSearchFolder)
{
    // The search folder is a global, so it has to be put back for the tests that follow.
    const std::string saved = assetsSearchPath;
    assetsSearchPath = movies->folder();
    const std::string real = movie(MovieCodec::Hap);
    // Keeps the file's name but puts it in a folder that does not exist, so only a search by name
    // can find it.
    const std::string moved = "/nonexistent/elsewhere/" + real.substr(real.find_last_of('/') + 1);
    // EXPECT rather than ASSERT: a failure must not leave the test before the folder is restored.
    EXPECT_TRUE(load(moved));
    assetsSearchPath = saved;
    EXPECT_TRUE(sampler->hasMovie());
}

TEST_F(SimplerHapTest, NotesAndStateAreForgottenOnResetAndParametersAreItsOwn)
{
    ASSERT_TRUE(load(movie(MovieCodec::Hap)));
    set("range", {0, 100});
    play(60);
    *clock = clock->load() + 0.55;
    ASSERT_TRUE(showsFrame(5));
    // Drops the note but keeps the movie: the next play shows frame 5 without another load.
    sampler->reset();
    frame();
    EXPECT_EQ(shownFrame(), -1) << "nothing until the next note";
    // A note-off for another note is ignored; outside MIDI or negative velocity too.
    play(60);
    *clock = clock->load() + 0.55;
    ASSERT_TRUE(showsFrame(5));
    // Had one of these three stopped or replaced the playing note, the frame would differ; as it
    // is, 0.55 + 0.5 = 1.05 s gives frame 10.
    frame({std::make_shared<Note>(61, 0, transport()), std::make_shared<Note>(300, 100, transport()),
           std::make_shared<Note>(60, -1, transport())});
    *clock = clock->load() + 0.5;
    EXPECT_TRUE(showsFrame(10));

    // Names are case-sensitive: "path" is accepted above, "Path" is not.
    auto param = std::make_shared<DeviceParam>("Path");
    param->values = {"x"};
    EXPECT_FALSE(sampler->setParameter("Path", param));
    EXPECT_FALSE(sampler->setParameter("decay", param));
    EXPECT_EQ(sampler->getTypeName(), "P10SimplerHap");
}

} // namespace
