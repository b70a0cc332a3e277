// What a note shows, one table of cases run against both samplers: the video
// sampler's engine and SimplerHap, each taking the device's settings and
// notes its own way, over the same fixed movie (25 fps, 100 frames, 4 s).
// A case holds only what both devices send alike; the region is the video
// sampler's "region" and SimplerHap's "range" (percent of 100 frames).
#include "plugins/sampler/SimplerHap.h"
#include "tests/plugins/PluginGlTest.h"
#include "tests/plugins/sampler/SimplerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sampler_testing;

namespace {

using Settings = std::vector<std::pair<const char*, std::vector<juce::var>>>;

// One row of the shared table. The expected values are frame, opacity and speed, and a frame of -1
// means that nothing is shown.
struct Case {
    const char* name;
    Settings settings;
    int noteNumber;
    double seconds;           // since the note, played at t = 10
    float tempo;
    SimplerFrame expected;
    double releaseAfter = -1; // seconds after the note of its note-off; < 0: none
    int velocity = 127;
    // Frames from 0 with the end excluded. Each sampler is sent this in its own form by play().
    SimplerRegion region{0, 100};
};

// Answers movie() with fixed numbers, so frameAt can be asked without loading a file.
class FixedMovieHap : public SimplerHap {
public:
    SimplerMovie fixed{25.0f, 100, 4.0};

protected:
    SimplerMovie movie() const override { return fixed; }
};

// Each sampler as its device drives it; the frame its rule gives.
struct Sampler {
    // The common face that lets play() drive either sampler with the same steps.
    virtual ~Sampler() = default;
    virtual void set(const char* name, std::vector<juce::var> values) = 0;
    virtual void notes(const SimplerEngine::NoteList& notes, const TransportState& at) = 0;
    virtual SimplerFrame frame(const TransportState& now) = 0;
};

// Wraps the video sampler's engine. Its voices belong to mode 0, so the mode decides which rule is
// asked.
struct VideoSampler : Sampler {
    void set(const char* name, std::vector<juce::var> values) override { engine.set(name, std::move(values)); }
    void notes(const SimplerEngine::NoteList& notes, const TransportState& at) override
    {
        engine.handleNotes(notes, at);
    }
    SimplerFrame frame(const TransportState& now) override
    {
        // The mode is read at each call, so a change of setting between two frames changes the
        // rule as well.
        if (engine.settings.integer(simpler_settings::PlaybackMode) != 0)
            return engine.latestNoteFrame(now);
        // voices[0] is enough because play() asks for a single voice. With none, a default frame
        // is returned instead of indexing an empty list.
        return engine.voices.empty() ? SimplerFrame{} : engine.voiceFrame(*engine.voices[0], now);
    }
    FixedMovieEngine engine;
};

struct HapSampler : Sampler {
    void set(const char* name, std::vector<juce::var> values) override
    {
        auto p = std::make_shared<DeviceParam>(param(name, std::move(values)));
        // A setting that SimplerHap does not take fails the case, which keeps the table to what
        // both samplers accept.
        EXPECT_TRUE(hap.setParameter(name, p)) << name;
    }
    void notes(const SimplerEngine::NoteList& notes, const TransportState& at) override { hap.handleNotes(notes, at); }
    SimplerFrame frame(const TransportState& now) override { return hap.frameAt(now); }
    FixedMovieHap hap;
};

// The GL fixture is already a gtest Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class SimplerFrames : public plugin_testing::PluginGlTest, public ::testing::WithParamInterface<Case> {
protected:
    // The region and settings go in before the note, and the note-off before the frame is asked
    // for, so the engine has seen everything by then.
    static SimplerFrame play(Sampler& sampler, const Case& c, bool video)
    {
        if (video) {
            // The video sampler counts its first frame from 1 and includes the last: [50, 80) is
            // sent as 51 and 80.
            sampler.set("region", {c.region.start + 1, c.region.end});
            sampler.set("voices", {1});
        } else {
            // With 100 frames a percentage and a frame number are the same, so the region can be
            // sent unchanged.
            sampler.set("range", {c.region.start, c.region.end});
        }
        for (const auto& [name, values] : c.settings)
            sampler.set(name, values);
        sampler.notes({note(c.noteNumber, c.velocity, 10.0, c.tempo)}, at(10.0, c.tempo));
        if (c.releaseAfter >= 0.0)
            sampler.notes({note(c.noteNumber, 0, 10.0 + c.releaseAfter, c.tempo)}, at(10.0 + c.releaseAfter, c.tempo));
        return sampler.frame(at(10.0 + c.seconds, c.tempo));
    }
    static void expectFrame(const SimplerFrame& f, const SimplerFrame& expected)
    {
        EXPECT_EQ(f.frame, expected.frame);
        // Frames must match exactly; opacity and speed are floats and get a small tolerance.
        EXPECT_NEAR(f.opacity, expected.opacity, 1e-4);
        EXPECT_NEAR(f.speed, expected.speed, 1e-5);
    }
};

// Each sampler is new for each case, so no setting carries over. The trace names the one that
// failed, since both are held to the same expected frame.
TEST_P(SimplerFrames, BothSamplersShowTheSameFrame)
{
    const Case& c = GetParam();
    {
        SCOPED_TRACE("video sampler");
        VideoSampler video;
        expectFrame(play(video, c, true), c.expected);
    }
    {
        SCOPED_TRACE("SimplerHap");
        HapSampler hap;
        expectFrame(play(hap, c, false), c.expected);
    }
}

const Settings mode0{{"playbackMode", {0}}};
// Four equal slices of the 100 frames: 25 frames, or 1 s, each, played by notes 36 to 39.
const Settings fourSlices{{"playbackMode", {2}}, {"sliceBy", {1}}, {"sliceRegions", {4}}};
// Takes its first list by value, so the shared lists stay as they are. The additions go at the end
// and are sent last, so they win over an earlier setting of the same name.
Settings with(Settings s, const Settings& more)
{
    s.insert(s.end(), more.begin(), more.end());
    return s;
}
const float nan = std::numeric_limits<float>::quiet_NaN();

// Halves round up: 12.5 is shown as 13. At 120 BPM a fadeInTime of 1 lasts 0.5 s, and so does a
// fadeOutTime of 1 after a note-off, but toward the end of a region or slice it covers the last 1
// s. In modes 1 and 2 warp replaces the note's pitch: note 72 at 60 BPM over a movie of 120 runs
// at 0.5, not 1. A note-off without a fade gives opacity 0 while the frame number still moves on.
INSTANTIATE_TEST_SUITE_P(
    Sampler, SimplerFrames,
    ::testing::Values(
        // Mode 1: the region once from the latest note.
        Case{"SingleOneSecond", {}, 60, 1.0, 120, {25, 1, 1}},
        Case{"SingleOctaveUp", {}, 72, 1.0, 120, {50, 1, 2}},
        Case{"SinglePastTheEnd", {}, 60, 4.0, 120, {-1, 0, 0}},
        Case{"SinglePitch61", {}, 61, 0.0, 120, {0, 1, 1.059463f}},
        Case{"SingleWarpedHalfTempo", {{"warp", {1}}, {"bpm", {120}}}, 72, 1.0, 60, {13, 1, 0.5f}},
        Case{"SingleFadeInHalfway", {{"fadeInTime", {1}}}, 60, 0.25, 120, {6, 0.5f, 1}},
        Case{"SingleFadeInAtTheNote", {{"fadeInTime", {1}}}, 60, 0.0, 120, {0, 0, 1}},
        Case{"SingleNoFadeAtTheNote", {}, 60, 0.0, 120, {0, 1, 1}},
        Case{"SingleNegativeFadeIsNone", {{"fadeInTime", {-1}}}, 60, 1.0, 120, {25, 1, 1}},
        Case{"SingleFadedOutAfterRelease", {{"fadeOutTime", {2}}}, 60, 2.0, 120, {50, 0, 1}, 1.0},
        Case{"SingleHalfwayAfterRelease", {{"fadeOutTime", {2}}}, 60, 1.5, 120, {38, 0.5f, 1}, 1.0},
        Case{"SingleReleaseIgnored", {{"fadeOutTime", {2}}, {"triggerMode", {0}}}, 60, 2.0, 120, {50, 1, 1}, 1.0},
        Case{"SingleCutWithoutFadeOut", {}, 60, 1.5, 120, {38, 0, 1}, 1.0},
        Case{"SingleFadesOutToTheRegionsEnd", {{"fadeOutTime", {1}}}, 60, 1.5, 120, {88, 0.5f, 1}, -1, 127, {50, 100}},
        Case{"SingleVelocityOpacity", {{"opavel", {100}}}, 60, 1.0, 120, {25, 64.0f / 127.0f, 1}, -1, 64},
        Case{"SingleNoVelocityOpacity", {}, 60, 1.0, 120, {25, 1, 1}, -1, 1},
        // A movie tempo of 0 or below is refused: the one before stays.
        Case{"SingleWarpBpmZero", {{"warp", {1}}, {"bpm", {0}}}, 60, 1.0, 120, {25, 1, 1}},
        Case{"SingleWarpBpmNegative", {{"warp", {1}}, {"bpm", {-60}}}, 60, 1.0, 120, {25, 1, 1}},
        Case{"SingleWarpHugeBpm", {{"warp", {1}}, {"bpm", {2000000000}}}, 60, 1.0, 120, {0, 1, 6.0e-8f}},
        // A tempo that is not above 0 counts as 120.
        Case{"SingleTempoNotANumber", {{"warp", {1}}}, 60, 1.0, nan, {25, 1, 1}},
        Case{"SingleTempoZero", {{"warp", {1}}, {"fadeInTime", {1}}}, 60, 0.25, 0, {6, 0.5f, 1}},
        // Mode 2: equal slices of the region.
        Case{"SliceFirst", fourSlices, 36, 0.5, 120, {13, 1, 1}},
        Case{"SliceThird", fourSlices, 38, 0.0, 120, {50, 1, 1}},
        Case{"SliceLastFrame", fourSlices, 36, 0.96, 120, {24, 1, 1}},
        Case{"SlicePastItsEnd", fourSlices, 36, 1.0, 120, {-1, 0, 0}},
        Case{"SliceBelowTheFirst", fourSlices, 35, 0.5, 120, {-1, 0, 0}},
        Case{"SlicePastTheLast", fourSlices, 40, 0.0, 120, {-1, 0, 0}},
        Case{"SliceWarped", with(fourSlices, {{"warp", {1}}}), 37, 1.0, 60, {38, 1, 0.5f}},
        Case{"SliceFadeIn", with(fourSlices, {{"fadeInTime", {1}}}), 36, 0.25, 120, {6, 0.5f, 1}},
        Case{"SliceFadesOutToItsEnd", with(fourSlices, {{"fadeOutTime", {0.5}}}), 36, 0.75, 120, {19, 0.5f, 1}},
        Case{"SliceAfterRelease", with(fourSlices, {{"fadeOutTime", {1}}}), 36, 0.5, 120, {13, 0.5f, 1}, 0.25},
        Case{"SliceNoSlices", {{"playbackMode", {2}}, {"sliceBy", {1}}, {"sliceRegions", {0}}}, 36, 0.5, 120,
             {-1, 0, 0}},
        Case{"SliceNegativeSlices", {{"playbackMode", {2}}, {"sliceBy", {1}}, {"sliceRegions", {-3}}}, 36, 0.5, 120,
             {-1, 0, 0}},
        // Mode 0: the note at its pitch under the envelope, over the region.
        Case{"VoiceOneSecond", mode0, 60, 1.0, 120, {25, 1, 1}},
        Case{"VoiceOctaveUp", mode0, 72, 1.0, 120, {50, 1, 2}},
        Case{"VoiceOctaveDown", mode0, 48, 1.0, 120, {13, 1, 0.5f}},
        Case{"VoiceWarped", with(mode0, {{"warp", {1}}, {"bpm", {120}}}), 60, 2.0, 60, {25, 1, 0.5f}},
        Case{"VoiceFromTheRegionsStart", mode0, 60, 1.0, 120, {75, 1, 1}, -1, 127, {50, 80}},
        Case{"VoicePastTheRegion", mode0, 60, 1.25, 120, {-1, 0, 0}, -1, 127, {50, 80}},
        Case{"VoiceAttack", with(mode0, {{"attack", {2}}}), 60, 0.5, 120, {13, 0.5f, 1}},
        Case{"VoiceReleased", with(mode0, {{"release", {1}}}), 60, 2.0, 120, {50, 0, 1}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the GL fixture because it makes a SimplerHap, as the table above does.
class SimplerHapRange : public plugin_testing::PluginGlTest {};

// The device must send "range": before it, the region is empty.
TEST_F(SimplerHapRange, TheDefaultRangeShowsNothing)
{
    HapSampler sampler;
    sampler.set("playbackMode", {0});
    sampler.notes({note(60, 127, 10.0)}, at(10.0));
    EXPECT_EQ(sampler.frame(at(10.5)).frame, -1);
    // The same note now gives a frame, since the region is read when the frame is asked for and
    // not fixed when the note starts: 0.5 s is frame 12.5, shown as 13.
    sampler.set("range", {0, 100});
    EXPECT_EQ(sampler.frame(at(10.5)).frame, 13);
}

// Settings and movies no device should send still give a frame of the
// region (or none), a finite speed and an opacity from 0 to 1, in every mode.
TEST(SimplerFramesRule, HostileValuesGiveADefinedFrame)
{
    // One sound movie, then one bad value at a time: a frame rate of 0, NaN or 1e30, no frames,
    // and a duration of 0 or below.
    const SimplerMovie movies[] = {{25.0f, 100, 4.0}, {0.0f, 100, 4.0}, {nan, 100, 4.0}, {25.0f, 0, 4.0},
                                   {25.0f, 100, 0.0}, {25.0f, 100, -1.0}, {1.0e30f, 100, 4.0}};
    // Built directly and not through the samplers' settings, so the values reach the frame rule
    // without being checked or scaled on the way.
    SimplerPlayback hostile;
    hostile.fadeInTime = -1.0f;
    hostile.velocityOpacity = 1.0e4f;
    hostile.sliceBeats = 1.0e9f;
    hostile.loop = {true, -3.0f, -1.0f, 1.0e6f};
    // A full region, one whose start is above its end, and one ending at the largest int, where
    // adding 1 to the end would overflow.
    const SimplerRegion regions[] = {{0, 100}, {80, 20}, {0, std::numeric_limits<int>::max()}};
    const Note current(127, 127, at(0.0));
    // Runs every combination of movie, region, mode, slicing and time. The last time matters for
    // the conversion to a frame number: 1e9 s at 25 fps is frame 2.5e10, too large for an int, and
    // converting such a float is undefined.
    for (const SimplerMovie& movie : movies)
        for (const SimplerRegion& region : regions)
            for (int32_t mode : {0, 1, 2})
                for (int32_t sliceBy : {0, 1})
                    for (double t : {0.0, 1.0e-9, 5.0, 1.0e9}) {
                        hostile.playbackMode = mode;
                        hostile.sliceBy = sliceBy;
                        // A million slices of a region of 100 frames are each far shorter than one
                        // frame.
                        hostile.sliceRegions = sliceBy == 1 ? 1000000 : 0;
                        // A fresh loop and offset for each combination, so that one wrap cannot
                        // shift the next result.
                        SimplerLoop loop = hostile.loop;
                        float offset = 0.0f;
                        // The note is also passed as its own release, so modes 1 and 2 are tried
                        // with a note-off at the very moment of the note.
                        const SimplerFrame f =
                            mode == 0 ? simpler_frames::voice(hostile, movie, region, current, 1.0f, loop, offset, at(t))
                                      : simpler_frames::latestNote(hostile, movie, region, current, &current, at(t));
                        SCOPED_TRACE(testing::Message() << "mode " << mode << " t " << t << " fps " << movie.frameRate);
                        if (f.frame == -1)
                            continue;
                        // For the region from 80 to 20 no number meets both bounds, so any frame
                        // other than -1 fails there.
                        EXPECT_GE(f.frame, region.start);
                        EXPECT_LT(f.frame, region.end);
                        EXPECT_TRUE(std::isfinite(f.speed));
                        // NaN fails both comparisons, so opacity needs no separate check that it
                        // is finite.
                        EXPECT_TRUE(f.opacity >= 0.0f && f.opacity <= 1.0f);
                    }
}

} // namespace
