// The sampler engine's settings, notes and voices, and the frame each playback
// mode computes, over a fixed movie of 100 frames at 25 fps (4 s).
#include "renderer/Helpers.h"
#include "tests/plugins/sampler/SimplerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sampler_testing;
using namespace simpler_settings;

namespace {

// NaN compares false with every number, itself included, so it slips through a plain range check
// and has no place in a sort order. The tests below send it both as a setting and as the time of a
// note.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The device counts frames from 1 and includes the last one. Taking 1 off the first frame and
// leaving the last as it is gives a range from 0 whose end is excluded.
TEST(SimplerEngineSettings, RegionIsTheDevicesFramesAsAHalfOpenRange)
{
    struct Case {
        int first, last;
        SimplerRegion expected;
    };
    // 5 to 5 becomes [4, 5), a single frame. A first frame of 0 or -7 would fall below 0 after the
    // subtraction and is held at 0, so -7 to 3 gives [0, 3).
    for (const Case c : {Case{1, 100, {0, 100}}, Case{0, 100, {0, 100}}, Case{5, 5, {4, 5}}, Case{-7, 3, {0, 3}}}) {
        FixedMovieEngine engine;
        engine.set("region", {c.first, c.last});
        engine.set("region", {c.first, c.last}); // sent every frame: one change
        // Stops the test here on failure, because the next two lines index regions[0].
        ASSERT_EQ(engine.regions.size(), 1u) << c.first;
        EXPECT_EQ(engine.regions[0].start, c.expected.start);
        EXPECT_EQ(engine.regions[0].end, c.expected.end);
    }
}

// Percentages arrive as whole numbers, doubles or text and are kept as fractions. The checks build
// on one another: a refused value shows up as the value accepted before it.
TEST(SimplerEngineSettings, ValuesAreReadScaledAndChecked)
{
    FixedMovieEngine engine;
    EXPECT_TRUE(engine.set("opavel", {50}));
    EXPECT_FLOAT_EQ(engine.settings.number(VelocityOpacity), 0.5f);
    engine.set("opavel", {400});
    EXPECT_FLOAT_EQ(engine.settings.number(VelocityOpacity), 4.0f) << "kept as sent; the note rule holds its results";
    engine.set("loopstart", {25});
    engine.set("length", {50.0});
    // Text is read as a number too: "10" gives 0.1, as the number 10 would.
    engine.set("looplength", {"10"});
    EXPECT_FLOAT_EQ(engine.settings.number(LoopStart), 0.25f);
    EXPECT_FLOAT_EQ(engine.settings.number(Length), 0.5f);
    EXPECT_FLOAT_EQ(engine.settings.number(LoopLength), 0.1f);
    engine.set("attack", {nan});
    // Length was set to 0.5 above, so reading 0.5 again proves that the refused value neither
    // replaced it nor cleared it.
    engine.set("length", {nan});
    EXPECT_FLOAT_EQ(engine.settings.number(Attack), 0.0f) << "a value that is not a number is refused";
    EXPECT_FLOAT_EQ(engine.settings.number(Length), 0.5f);
    engine.set("sliceBeats", {2});
    EXPECT_FLOAT_EQ(beatDivision(engine.settings.integer(SliceBeats)), 0.5f);
    // 42 names no beat division, and beatDivision answers 1 beat for it instead of reading past
    // its choices.
    engine.set("sliceBeats", {42});
    EXPECT_FLOAT_EQ(beatDivision(engine.settings.integer(SliceBeats)), 1.0f);

    // Enumerations keep their value when sent one they do not have.
    engine.set("playbackMode", {0});
    // Each enumeration first gets a value it has and then one just outside its range. The checks
    // below expect the first value, so a refused one must not be clamped to the nearest choice
    // either.
    engine.set("playbackMode", {3});
    engine.set("triggerMode", {0});
    engine.set("triggerMode", {2});
    engine.set("slicePlayback", {2});
    engine.set("slicePlayback", {-1});
    engine.set("sliceBy", {1});
    engine.set("sliceBy", {5});
    EXPECT_EQ(engine.settings.integer(PlaybackMode), 0);
    EXPECT_EQ(engine.settings.integer(TriggerMode), 0);
    EXPECT_EQ(engine.settings.integer(SlicePlayback), 2);
    EXPECT_EQ(engine.settings.integer(SliceBy), 1);

    struct Blend {
        const char* text;
        int expected;
    };
    // Only "Additive" gives 0. It stands between the others so that the change to 0 and the change
    // back to 1 are both seen.
    for (const Blend b : {Blend{"Normal", 1}, Blend{"Additive", 0}, Blend{"Alpha", 1}, Blend{"Multiply", 1}}) {
        EXPECT_TRUE(engine.set("blending", {b.text}));
        EXPECT_EQ(engine.blending(), b.expected) << b.text;
    }
    // Names are matched by case, so "Region" is not "region". The engine answers false for a name
    // it does not take, "path" among them.
    EXPECT_FALSE(engine.set("Region", {1, 2}));
    EXPECT_FALSE(engine.set("path", {"x"}));
}

// A voice carries its note and loop position, so rebuilding the list on an unchanged count would
// cut off sounding notes whenever the device repeats the setting.
TEST(SimplerEngineSettings, VoicesAreRebuiltOnlyWhenTheCountChangesAndAreBounded)
{
    FixedMovieEngine engine;
    engine.set("voices", {4});
    // A copy of the list, so the old pointers can still be compared after the engine has replaced
    // its own.
    const auto first = engine.voices;
    engine.set("voices", {4});
    EXPECT_EQ(engine.voices, first);
    engine.set("voices", {3});
    ASSERT_EQ(engine.voices.size(), 3u);
    // A changed count makes a whole new set: none of the three voices may be one of the four
    // before.
    for (const auto& v : engine.voices)
        EXPECT_EQ(std::count(first.begin(), first.end(), v), 0);
    engine.set("voices", {0});
    EXPECT_TRUE(engine.voices.empty());
    // The count is bounded before voices are made, since two billion of them could not be
    // allocated. The NaN sent next is refused and leaves the bounded count in place.
    engine.set("voices", {2000000000});
    EXPECT_EQ(engine.voices.size(), size_t(SimplerEngine::maxVoices));
    engine.set("voices", {nan});
    EXPECT_EQ(engine.voices.size(), size_t(SimplerEngine::maxVoices));
}

// In these modes the engine keeps one current note and, once that note's own note-off comes, a
// release note. A velocity of 0 marks a note-off.
TEST(SimplerEngineNotes, SingleAndSliceModesFollowTheLatestNote)
{
    FixedMovieEngine engine; // mode 1
    engine.handleNotes({note(60, 100, 0.0), note(62, 0, 0.1)}, at(0.1));
    EXPECT_EQ(engine.currentNote->noteNumber, 60);
    EXPECT_FALSE(engine.releaseNote) << "a note-off of another note";
    // This note-off has the number of the current note, 60, so it is kept as the release, unlike
    // the one for 62 above.
    engine.handleNotes({note(60, 0, 0.2)}, at(0.2));
    ASSERT_TRUE(engine.releaseNote);
    engine.handleNotes({note(64, 90, 0.3)}, at(0.3));
    EXPECT_EQ(engine.currentNote->noteNumber, 64);
    EXPECT_FALSE(engine.releaseNote) << "a new note-on clears the pending release";
    engine.reset();
    EXPECT_FALSE(engine.currentNote);
}

// Mode 0 with three voices, few enough for a test to fill them all and then force a steal.
class VoiceModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.set("playbackMode", {0});
        engine.set("voices", {3});
        engine.set("region", {1, 100});
    }
    // Gives the index of the first voice holding the number, or -1. It looks at the note held and
    // not at isActive, so a voice in its release still counts. Callers that index with the result
    // must know that the note is held, since -1 cast to size_t is far outside the list.
    int voiceWith(int number) const
    {
        for (size_t i = 0; i < engine.voices.size(); ++i)
            if (engine.voices[i]->note && engine.voices[i]->note->noteNumber == number)
                return int(i);
        return -1;
    }
    int notesHeld() const
    {
        int n = 0;
        for (const auto& v : engine.voices)
            n += v->note != nullptr;
        return n;
    }
    FixedMovieEngine engine;
};

// With three voices, the notes at t = 1, 2 and 3 fill the list. The fourth at t = 4 takes the
// voice whose note began first, so the count stays at 3.
TEST_F(VoiceModeTest, EveryNoteTakesAFreeVoiceAndTheEarliestIsStolen)
{
    engine.handleNotes({note(60, 127, 1.0)}, at(1.0));
    engine.handleNotes({note(62, 127, 2.0)}, at(2.0));
    engine.handleNotes({note(60, 127, 3.0)}, at(3.0)); // retrigger off: another voice
    EXPECT_EQ(notesHeld(), 3);
    engine.handleNotes({note(65, 127, 4.0)}, at(4.0));
    EXPECT_EQ(notesHeld(), 3);
    EXPECT_NE(voiceWith(65), -1);
    EXPECT_NE(voiceWith(62), -1);
    // The first note-on of 60 (t = 1) was stolen; the one at t = 3 sounds on.
    ASSERT_NE(voiceWith(60), -1);
    EXPECT_EQ(engine.voices[size_t(voiceWith(60))]->note->trigger.time, 3.0);
}

// With retrigger on, a second 60 goes to the voice already holding 60 even though two others are
// free, so only one note is held.
TEST_F(VoiceModeTest, RetriggerReusesTheVoiceOfTheSameNote)
{
    engine.set("retrigger", {1});
    engine.handleNotes({note(60, 127, 1.0)}, at(1.0));
    const auto voice = engine.voices[size_t(voiceWith(60))];
    engine.handleNotes({note(60, 127, 2.0)}, at(2.0));
    EXPECT_EQ(notesHeld(), 1);
    EXPECT_EQ(engine.voices[size_t(voiceWith(60))], voice);
}

TEST_F(VoiceModeTest, NoteOffReleasesAndAFinishedVoiceIsFree)
{
    engine.set("release", {1}); // one beat: 0.5 s at 120 BPM, transport stopped
    engine.handleNotes({note(60, 127, 1.0)}, at(1.0));
    engine.handleNotes({note(60, 0, 2.0)}, at(2.0));
    const auto voice = engine.voices[size_t(voiceWith(60))];
    // The note-off at 2.0 starts a release of 0.5 s, which ends at 2.5: 2.25 lies inside it and
    // 2.6 after it.
    EXPECT_TRUE(voice->isActive(at(2.25)));
    EXPECT_FALSE(voice->isActive(at(2.6)));
    // Three notes at once need all three voices, so the one that held 60 must be among those
    // taken.
    engine.handleNotes({note(61, 127, 3.0), note(62, 127, 3.0), note(63, 127, 3.0)}, at(3.0));
    EXPECT_EQ(voiceWith(60), -1) << "the finished voice took a new note";
}

TEST_F(VoiceModeTest, VelocityIsMixedWithFullLevel)
{
    engine.set("opavel", {50});
    engine.handleNotes({note(60, 63, 1.0)}, at(1.0));
    // At 50 percent, half of the velocity comes from full level and half from the note: 0.5 * 127
    // + 0.5 * 63 = 95.
    EXPECT_EQ(engine.voices[size_t(voiceWith(60))]->note->velocity, 95);
}

TEST_F(VoiceModeTest, NoVoicesAndFloodsOfNotesStayDefined)
{
    // With no voices there is neither a free one nor one to steal, and the note has to be dropped
    // without touching the list.
    engine.set("voices", {0});
    engine.handleNotes({note(60, 127, 1.0)}, at(1.0));
    EXPECT_TRUE(engine.voices.empty());

    engine.set("voices", {4});
    SimplerEngine::NoteList flood;
    // Even steps are note-ons and odd ones note-offs. As 128 is even, i % 128 is odd whenever i
    // is, so no note-off matches a number that was played, and 2500 note-ons compete for four
    // voices. Every seventh note has NaN as its time, which the choice of the earliest voice must
    // survive.
    for (int i = 0; i < 5000; ++i)
        flood.push_back(note(i % 128, i % 2 ? 0 : 100, i % 7 ? 2.0 + i * 1e-4 : nan));
    engine.handleNotes(flood, at(3.0));
    engine.handleNotes(flood, at(3.0)); // voices holding notes of no time are sorted too
    EXPECT_EQ(notesHeld(), 4);
}

// Modes 1 and 2 at chosen moments after a note at t = 10, for what only the
// video sampler's device sends: slices of beats, slices held or played on,
// regions beyond the file. What both samplers take is in SimplerFramesTest.
struct FrameCase {
    const char* name;
    // Sent in order after the full region, so a case that names its own "region" replaces it.
    std::vector<std::pair<const char*, std::vector<juce::var>>> settings;
    int noteNumber;
    double seconds;       // since the note
    double releaseAfter;  // seconds after the note of its note-off; < 0: none
    float tempo;
    SimplerFrame expected;
};

// Each case runs on a fresh engine: settings first, then the note at t = 10, then its note-off if
// it has one, and last one question for the frame at the chosen moment.
class ModeFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ModeFrames, ShowTheComputedFrame)
{
    const FrameCase& c = GetParam();
    FixedMovieEngine engine;
    engine.set("region", {1, 100});
    for (const auto& [name, values] : c.settings)
        engine.set(name, values);
    engine.handleNotes({note(c.noteNumber, 127, 10.0, c.tempo)}, at(10.0, c.tempo));
    // A release of 0 would be a real note-off at the moment of the note, so only negative values
    // mean none.
    if (c.releaseAfter >= 0.0)
        engine.handleNotes({note(c.noteNumber, 0, 10.0 + c.releaseAfter, c.tempo)}, at(10.0 + c.releaseAfter, c.tempo));
    const auto now = at(10.0 + c.seconds, c.tempo);
    // Mode 2 has its own rule. Any other mode is asked through singleFrame, so mode 0 cases do not
    // belong in this table.
    const SimplerFrame f =
        engine.settings.integer(PlaybackMode) == 2 ? engine.sliceFrame(now) : engine.singleFrame(now);
    EXPECT_EQ(f.frame, c.expected.frame);
    EXPECT_NEAR(f.opacity, c.expected.opacity, 1e-4);
    EXPECT_NEAR(f.speed, c.expected.speed, 1e-5);
}

using S = std::vector<std::pair<const char*, std::vector<juce::var>>>;

// One beat at 120 BPM is 0.5 s, or 12.5 frames. Note 36 plays the first slice, so 37 starts at
// 12.5, rounded to 13, and its last frame is 24. Held, it stays on 24 at speed 0; played on, it
// reaches 1.5 s, frame 38. In the fading case the region is [50, 100): 2 s + 1.5 s gives frame 88,
// with 0.5 s of the 1 s fade left. The region [89, 300) is not cut to the movie: 89 + 125 = 214.
INSTANTIATE_TEST_SUITE_P(
    Sampler, ModeFrames,
    ::testing::Values(
        FrameCase{"SliceNote37", {{"playbackMode", {2}}}, 37, 0.0, -1, 120, {13, 1, 1}},
        FrameCase{"SliceLastFrame", {{"playbackMode", {2}}}, 37, 0.45, -1, 120, {24, 1, 1}},
        FrameCase{"SlicePastItsEnd", {{"playbackMode", {2}}}, 37, 0.5, -1, 120, {-1, 0, 0}},
        FrameCase{"SliceHeld", {{"playbackMode", {2}}, {"slicePlayback", {2}}}, 37, 1.0, -1, 120, {24, 1, 0}},
        FrameCase{"SliceHeldAfterRelease", {{"playbackMode", {2}}, {"slicePlayback", {2}}, {"fadeOutTime", {1}}},
                  37, 2.0, 1.0, 120, {24, 1, 0}},
        FrameCase{"SlicePlaysOn", {{"playbackMode", {2}}, {"slicePlayback", {1}}}, 37, 1.0, -1, 120, {38, 1, 1}},
        FrameCase{"SlicePlaysOnFadingToTheRegionsEnd",
                  {{"playbackMode", {2}}, {"slicePlayback", {1}}, {"fadeOutTime", {1}}, {"region", {51, 100}}}, 36, 1.5,
                  -1, 120, {88, 0.5f, 1}},
        FrameCase{"SliceBelowTheRegion", {{"playbackMode", {2}}}, 35, 0.0, -1, 120, {-1, 0, 0}},
        FrameCase{"SingleEmptyRegion", {{"region", {5, 4}}}, 60, 0.0, -1, 120, {-1, 0, 0}},
        FrameCase{"SingleRegionBeyondTheFile", {{"region", {90, 300}}}, 60, 5.0, -1, 120, {214, 1, 1}},
        FrameCase{"SingleFarNote", {}, 100000, 1.0, -1, 120, {-1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mode 0: one voice over the region [0, 100).
void oneVoice(FixedMovieEngine& engine)
{
    engine.set("playbackMode", {0});
    // A single voice makes voices[0] the one that takes every note, so the tests can hold on to
    // it.
    engine.set("voices", {1});
    engine.set("region", {1, 100});
}

// Mode 0: a voice's position in its played part, with loops.
TEST(SimplerVoiceFrames, LoopsWithinThePlayedPartAndKeepItsOffset)
{
    FixedMovieEngine engine;
    oneVoice(engine);
    engine.set("loop", {1});
    engine.set("length", {100});
    // The part is the whole movie, 4 s, and the loop its last 1 s. The first pass runs from 0 to 4
    // s and later ones from 3 to 4 s.
    engine.set("looplength", {25});
    engine.handleNotes({note(60, 127, 10.0)}, at(10.0));
    // The reference stays good because the voice count does not change again. Asking for a frame
    // can move the voice's loopOffset, so the calls below must go forward in time.
    SimplerVoice& voice = *engine.voices[0];
    EXPECT_EQ(engine.voiceFrame(voice, at(12.0)).frame, 50);
    // 4.5 s is past the end at 4 s, so the loop length of 1 s goes into the offset: 4.5 - 1 = 3.5
    // s, frame 87.5, shown as 88.
    const SimplerFrame f = engine.voiceFrame(voice, at(14.5));
    EXPECT_EQ(f.frame, 88);
    EXPECT_FLOAT_EQ(voice.loopOffset, 1.0f);
    EXPECT_EQ(engine.voiceFrame(voice, at(14.6)).frame, 90);
    EXPECT_EQ(engine.voiceFrame(voice, at(15.5)).frame, 88) << "third time round";

    // A loop edit reaches the sounding voice at its next wrap.
    engine.set("looplength", {50});
    // 5.6 s less the offset of 2 is 3.6 s, still before the end, so the new length has no effect
    // yet.
    EXPECT_EQ(engine.voiceFrame(voice, at(15.6)).frame, 90);
    // 6.2 - 2 = 4.2 s passes the end and wraps by the new 2 s, to 2.2 s, frame 55.
    EXPECT_EQ(engine.voiceFrame(voice, at(16.2)).frame, 55) << "wrapped into the longer loop from 2 s";

    // The voice taken by a new note starts at the beginning of its part.
    engine.handleNotes({note(60, 127, 20.0)}, at(20.0));
    EXPECT_EQ(engine.voiceFrame(voice, at(20.0)).frame, 0);
    // The three wraps had raised the offset to 1 + 1 + 2 = 4. Left there, the new note would begin
    // 4 s before its part.
    EXPECT_FLOAT_EQ(voice.loopOffset, 0.0f);
}

TEST(SimplerVoiceFrames, APartWithoutLoopEndsWhileTheEnvelopeSustains)
{
    FixedMovieEngine engine;
    oneVoice(engine);
    engine.set("loopstart", {50});
    // 25 percent of the movie is 1 s, from frame 50 to 75. Note 48, an octave down, plays it at
    // half speed, so it lasts 2 s.
    engine.set("length", {25});
    engine.handleNotes({note(48, 127, 10.0)}, at(10.0));
    SimplerVoice& voice = *engine.voices[0];
    const SimplerFrame start = engine.voiceFrame(voice, at(10.0));
    EXPECT_EQ(start.frame, 50);
    EXPECT_FLOAT_EQ(start.speed, 0.5f);
    EXPECT_FLOAT_EQ(start.opacity, 1.0f);
    // 1.9 s at half speed is 0.95 s into the part: 2.95 s, frame 73.75, shown as 74.
    EXPECT_EQ(engine.voiceFrame(voice, at(11.9)).frame, 74);
    EXPECT_EQ(engine.voiceFrame(voice, at(12.0)).frame, -1);
    // Without a note-off the envelope keeps the voice active, though its part has no more frames
    // to show.
    EXPECT_TRUE(voice.isActive(at(12.0)));
}

TEST(SimplerVoiceFrames, LoopPointsOutsideTheFileShowNothing)
{
    const S cases[] = {
        {{"loopstart", {150}}},
        {{"loopstart", {-80}}, {"length", {10}}},
        {{"loop", {1}}, {"looplength", {-300}}},
        {{"loop", {1}}, {"looplength", {0}}},
        {{"region", {80, 20}}},
    };
    for (const auto& settings : cases) {
        FixedMovieEngine engine;
        oneVoice(engine);
        for (const auto& [name, values] : settings)
            engine.set(name, values);
        engine.handleNotes({note(60, 127, 10.0)}, at(10.0));
        // Ten seconds at steps of 0.37 s go well beyond the 4 s movie, so the moments after the
        // end and any wraps are tried too.
        for (double t = 10.0; t < 20.0; t += 0.37) {
            const SimplerFrame f = engine.voiceFrame(*engine.voices[0], at(t));
            // Either no frame or one inside the region passes. The region sent as 80 to 20 has its
            // start above its end, so there only -1 can pass.
            if (f.frame != -1) {
                EXPECT_GE(f.frame, engine.region.start);
                EXPECT_LT(f.frame, engine.region.end);
            }
        }
    }
}

} // namespace
