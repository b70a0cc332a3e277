// The single-player Hap sampler on the headless context, playing generated
// Hap and Hap Q movies on a clock the test moves, showing the frame that the
// note and the time ask for. What a note asks for is in SimplerFramesTest.
#include "foundation/GlobalSettings.h"
#include "plugins/sampler/SimplerHap.h"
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

using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using testing_support::ConsoleRecorder;
using testing_support::MovieCodec;

namespace {

// --- The plugin playing movies

class SimplerHapTest : public plugin_testing::PluginGlTest {
protected:
    // Hides the base's static function of the same name, so it has to call it. The movies are made
    // once for a suite and shared by its tests.
    static void SetUpTestSuite()
    {
        PluginGlTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        // The pointer is shared with the suite derived from this fixture, which sets it again, so
        // it must not be left pointing at deleted movies.
        movies = nullptr;
    }
    void SetUp() override
    {
        PluginGlTest::SetUp();
        console = std::make_unique<ConsoleRecorder>();
        // The lambda holds its own share of the clock, so the clock lives as long as the sampler
        // may read it.
        sampler = std::make_shared<SimplerHap>([clock = clock] { return clock->load(); });
        output = renderer->CreateFbo({64, 48});
    }
    void TearDown() override
    {
        // The sampler and its output go before the base is torn down, in the reverse of the order
        // in which they were made.
        sampler.reset();
        output.reset();
        PluginGlTest::TearDown();
    }

    // Path of a test movie of 60 frames: 6 s at 10 fps.
    static std::string movie(MovieCodec codec) { return playback_testing::testMovie(*movies, codec, 60); }

    void set(const std::string& name, std::vector<juce::var> values)
    {
        auto param = std::make_shared<DeviceParam>(juce::String(name));
        param->values = std::move(values);
        EXPECT_TRUE(sampler->setParameter(juce::String(name), param)) << name;
    }
    TransportState transport() const { return TransportState(0.0f, tempo, clock->load(), false); }
    // One host frame. The output is cleared first, so a picture found afterwards was drawn by this
    // call and is not left from an earlier one.
    void frame(const SimplerHap::NoteList& notes = {})
    {
        output->clear();
        sampler->setNotes(notes);
        sampler->process(transport(), output, {});
    }
    // Frames (the path sent each one, as the host does) until the load settles.
    bool load(const std::string& path)
    {
        // True means that loading has settled, not that the movie was taken: a refused file
        // settles too. Tests that need a movie ask hasMovie() as well.
        return ConsoleRecorder::waitFor([&] {
            set("path", {juce::String(path)});
            frame();
            return !sampler->isLoading();
        });
    }
    // The note gets the clock's time at this moment, so tests move the clock after playing, not
    // before.
    void play(int32_t note, int32_t velocity = 127)
    {
        frame({std::make_shared<Note>(note, velocity, transport())});
    }
    // The test movie frame at the output's centre; -1 for none.
    int shownFrame() const
    {
        // Each movie frame has its own colour, so the nearest colour names the frame. An alpha
        // below half means that nothing was drawn there.
        const auto p = pixel(output, 32, 24);
        return p.a < 128 ? -1 : testing_support::nearestFrame(p.r, p.g, p.b);
    }
    bool showsFrame(int expected)
    {
        // Draws again until the frame appears. Only the test moves the clock, so waiting gives
        // decoding time to finish without changing which frame is asked for.
        return ConsoleRecorder::waitFor([&] {
            frame();
            return shownFrame() == expected;
        });
    }

    static inline testing_support::TestMovies* movies = nullptr;
    std::unique_ptr<ConsoleRecorder> console;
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
    // Times are chosen to fall mid-frame, away from the edges: at 10 fps, 1.05 s lies in frame 10,
    // which covers 1.0 to 1.1 s. Warped, 2.1 s at 60 / 120 gives the same 1.05 s. From the middle
    // it is 3 + 1.05 s, frame 40. Each of four slices lasts 1.5 s, so the third starts at 3 s and
    // 0.55 s later shows frame 35.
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
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        set("range", {0, 100});
        set("warp", {0});
        // One sampler serves all cases and keeps its settings, which is why the range and warp are
        // put back before a case sends its own.
        for (const auto& [name, values] : c.settings)
            set(name, values);
        // Must be set before the note is played, since the transport that play() sends takes its
        // tempo from here.
        tempo = c.tempo;
        play(c.note);
        *clock = clock->load() + c.after;
        EXPECT_TRUE(showsFrame(c.frame)) << "shows " << shownFrame();
        *clock = clock->load() + 10.0; // the region has long ended: parked, nothing shown
        // Even the warped case is over by now: 12.1 s at half speed is 6.05 s of a 6 s movie.
        EXPECT_TRUE(showsFrame(-1)) << "shows " << shownFrame();
    }
}

INSTANTIATE_TEST_SUITE_P(Hap, SimplerHapMovies, ::testing::Values(MovieCodec::Hap, MovieCodec::HapQ),
                         [](const auto& info) { return info.param == MovieCodec::Hap ? "Hap" : "HapQ"; });

TEST_F(SimplerHapTest, ANonHapMovieLeavesThePlayingOneAndNoneUnloads)
{
    ASSERT_TRUE(load(movie(MovieCodec::Hap)));
    set("range", {0, 100});
    play(60);
    *clock = clock->load() + 0.55;
    ASSERT_TRUE(showsFrame(5));

    // The H.264 file finishes loading but is not taken, so hasMovie() still speaks of the Hap
    // movie.
    ASSERT_TRUE(load(movie(MovieCodec::H264)));
    EXPECT_TRUE(sampler->hasMovie());
    *clock = clock->load() + 1.0;
    // The note was kept too: 0.55 + 1.0 = 1.55 s after it, frame 15.
    EXPECT_TRUE(showsFrame(15)) << "the Hap movie plays on; shows " << shownFrame();

    set("path", {"none"});
    // Checked before another frame is drawn: the movie is gone as soon as the setting arrives.
    EXPECT_FALSE(sampler->hasMovie());
    frame();
    EXPECT_EQ(shownFrame(), -1);
    // A new note with nothing loaded draws nothing.
    play(60);
    EXPECT_EQ(shownFrame(), -1);
}

TEST_F(SimplerHapTest, AMissingFileIsFoundByNameInTheSearchFolder)
{
    // The search path is global, so it is put back below for the tests that follow.
    const std::string saved = assetsSearchPath;
    assetsSearchPath = movies->folder();
    const std::string real = movie(MovieCodec::Hap);
    // Only the file name is kept from the real path, so the movie can be found by nothing else.
    const std::string moved = "/nonexistent/elsewhere/" + real.substr(real.find_last_of('/') + 1);
    // EXPECT and not ASSERT: a failure must still reach the line that restores the search path.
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
    // Forgets the note but keeps the movie, so the next note plays without another load.
    sampler->reset();
    frame();
    EXPECT_EQ(shownFrame(), -1) << "nothing until the next note";
    // A note-off for another note is ignored; outside MIDI or negative velocity too.
    play(60);
    *clock = clock->load() + 0.55;
    ASSERT_TRUE(showsFrame(5));
    // Had any of these three counted, the note would have been released or replaced. Instead it
    // plays on to 1.05 s, frame 10.
    frame({std::make_shared<Note>(61, 0, transport()), std::make_shared<Note>(300, 100, transport()),
           std::make_shared<Note>(60, -1, transport())});
    *clock = clock->load() + 0.5;
    EXPECT_TRUE(showsFrame(10));

    auto param = std::make_shared<DeviceParam>("Path");
    param->values = {"x"};
    // Refused names return false: "Path" differs from "path" by case alone, and "decay" is not a
    // setting of this sampler.
    EXPECT_FALSE(sampler->setParameter("Path", param));
    EXPECT_FALSE(sampler->setParameter("decay", param));
    EXPECT_EQ(sampler->getTypeName(), "P10SimplerHap");
}

} // namespace
