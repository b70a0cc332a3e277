/*
 * Checks the level and the finished state that an Adsr reports for notes and transport states. No
 * clock runs here: a test hands over notes through setNote, velocity 0 being the note-off, and
 * then asks getValue and isFinished about chosen moments. The transport state at a note's trigger
 * decides how its time is measured, in beats if it was playing and in seconds if it was stopped.
 * The order of the setNote calls matters, because a later note starts from the level reached so
 * far, which is kept in startLevel.
 */
#include "foundation/Adsr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kestrava::foundation::Adsr;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

namespace {

// The time stays 0 here and the beat stays 0 in stoppedAt, so a result can only follow the one
// measure the test moves.
TransportState playingAt(float beat, float tempo = 120.0f) { return {beat, tempo, 0.0, true}; }
TransportState stoppedAt(double time, float tempo = 120.0f) { return {0.0f, tempo, time, false}; }

std::shared_ptr<Note> noteAt(int velocity, const TransportState& trigger)
{
    return std::make_shared<Note>(60, velocity, trigger);
}

Adsr envelope(float attack, float decay, float sustain, float release)
{
    Adsr adsr;
    adsr.attack = attack;
    adsr.decay = decay;
    adsr.sustain = sustain;
    adsr.release = release;
    return adsr;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

} // namespace

TEST(Adsr, NewEnvelopeIsSilentAndFinished)
{
    const Adsr adsr;
    EXPECT_EQ(adsr.getValue(playingAt(3.0f)), 0.0f);
    EXPECT_TRUE(adsr.isFinished(playingAt(3.0f)));
}

// One note-on at beat 0 (playing), queried at a later beat.
TEST(Adsr, NoteOnSegmentsInBeats)
{
    struct Case {
        const char* what;
        float attack, decay, sustain;
        int velocity;
        float beat;
        float expected;
    };
    const float v64 = 64.0f / 127.0f;
    // Velocity scales the whole curve, and sustain is a share of that peak. With attack 1, decay 2
    // and sustain 0.5, the decay runs from beat 1 to beat 3, so beat 2 is half way from 1 to 0.5:
    // 0.75.
    const Case cases[] = {
        {"defaults, full velocity", 0, 0, 1, 127, 0.0f, 1.0f},
        {"defaults, velocity 64", 0, 0, 1, 64, 5.0f, v64},
        {"half way up the attack", 1, 0, 1, 127, 0.5f, 0.5f},
        {"end of the attack", 1, 0, 1, 127, 1.0f, 1.0f},
        {"half way down the decay", 1, 2, 0.5f, 127, 2.0f, 0.75f},
        {"sustain", 1, 2, 0.5f, 127, 10.0f, 0.5f},
        {"sustain at velocity 64", 0, 0, 0.5f, 64, 1.0f, 0.5f * v64},
        {"sustain above 1 held at the velocity level", 0, 0, 2.0f, 127, 1.0f, 1.0f},
        {"negative sustain held at 0", 0, 0, -1.0f, 127, 1.0f, 0.0f},
        {"decay of 0 goes straight to sustain", 1, 0, 0.25f, 127, 1.5f, 0.25f},
    };
    for (const Case& c : cases) {
        Adsr adsr = envelope(c.attack, c.decay, c.sustain, 0.0f);
        adsr.setNote(noteAt(c.velocity, playingAt(0.0f)));
        EXPECT_NEAR(adsr.getValue(playingAt(c.beat)), c.expected, 1e-6f) << c.what;
        // A held note is not finished at any of these beats, even with a sustain level of 0.
        EXPECT_FALSE(adsr.isFinished(playingAt(c.beat))) << c.what;
    }
}

TEST(Adsr, StoppedTransportMeasuresSecondsAtTheNotesTempo)
{
    Adsr adsr = envelope(1.0f, 0.0f, 1.0f, 2.0f);
    adsr.setNote(noteAt(127, stoppedAt(10.0, 120.0f)));
    // One beat at 120 BPM is 0.5 s.
    EXPECT_NEAR(adsr.getValue(stoppedAt(10.25)), 0.5f, 1e-5f);
    EXPECT_NEAR(adsr.getValue(stoppedAt(10.5)), 1.0f, 1e-5f);
    // The query's tempo does not change the note's time base.
    EXPECT_NEAR(adsr.getValue(stoppedAt(10.25, 60.0f)), 0.5f, 1e-5f);

    // The note-off brings its own time base. At the note-on's 120 BPM the release would last 1 s
    // and already be over at 21.0.
    adsr.setNote(noteAt(0, stoppedAt(20.0, 60.0f)));
    // Release of 2 beats at the note-off's 60 BPM: 2 s.
    EXPECT_NEAR(adsr.getValue(stoppedAt(21.0)), 0.5f, 1e-5f);
    EXPECT_FALSE(adsr.isFinished(stoppedAt(21.9)));
    EXPECT_TRUE(adsr.isFinished(stoppedAt(22.0)));
}

TEST(Adsr, NoteTriggeredWhilePlayingKeepsCountingBeatsAfterAStop)
{
    // The attack covers beats 4 to 6, so beat 5 is half way. Measured by the 1000 s it would be
    // long over and give 1.
    Adsr adsr = envelope(2.0f, 0.0f, 1.0f, 0.0f);
    adsr.setNote(noteAt(127, playingAt(4.0f)));
    // Stopped now, with a time far away: only the beat counts.
    EXPECT_NEAR(adsr.getValue({5.0f, 120.0f, 1000.0, false}), 0.5f, 1e-6f);
}

TEST(Adsr, ReleaseFallsFromTheLevelReached)
{
    Adsr adsr = envelope(0.0f, 0.0f, 0.8f, 2.0f);
    adsr.setNote(noteAt(127, playingAt(0.0f)));
    // setNote works out the level at the note-off's own beat, so startLevel is the sustain of 0.8,
    // not the peak. The release then falls from 0.8 to 0 over beats 4 to 6 and passes 0.4 at beat
    // 5.
    adsr.setNote(noteAt(0, playingAt(4.0f)));
    EXPECT_NEAR(adsr.startLevel, 0.8f, 1e-6f);
    EXPECT_NEAR(adsr.getValue(playingAt(5.0f)), 0.4f, 1e-6f);
    EXPECT_FALSE(adsr.isFinished(playingAt(5.0f)));
    EXPECT_EQ(adsr.getValue(playingAt(6.0f)), 0.0f);
    // The end itself counts as finished, and later queries stay at 0 instead of following the
    // slope below it.
    EXPECT_TRUE(adsr.isFinished(playingAt(6.0f)));
    EXPECT_EQ(adsr.getValue(playingAt(60.0f)), 0.0f);
}

TEST(Adsr, NoteOffDuringTheAttackReleasesFromThere)
{
    Adsr adsr = envelope(4.0f, 0.0f, 1.0f, 1.0f);
    adsr.setNote(noteAt(127, playingAt(0.0f)));
    // One beat into a four-beat attack is 0.25, and half of the one-beat release later 0.125 is
    // left.
    adsr.setNote(noteAt(0, playingAt(1.0f)));
    EXPECT_NEAR(adsr.startLevel, 0.25f, 1e-6f);
    EXPECT_NEAR(adsr.getValue(playingAt(1.5f)), 0.125f, 1e-6f);
}

TEST(Adsr, RetriggerDuringTheReleaseStartsTheAttackFromTheReleaseLevel)
{
    Adsr adsr = envelope(1.0f, 0.0f, 1.0f, 2.0f);
    adsr.setNote(noteAt(127, playingAt(0.0f)));
    adsr.setNote(noteAt(0, playingAt(2.0f)));
    adsr.setNote(noteAt(127, playingAt(3.0f))); // release half way: 0.5
    EXPECT_NEAR(adsr.startLevel, 0.5f, 1e-6f);
    // The attack climbs only the rest of the way, from 0.5 to 1 within one beat, so beat 3.5 gives
    // 0.75. Starting from 0 would make the level jump at the retrigger.
    EXPECT_NEAR(adsr.getValue(playingAt(3.0f)), 0.5f, 1e-6f);
    EXPECT_NEAR(adsr.getValue(playingAt(3.5f)), 0.75f, 1e-6f);
}

TEST(Adsr, ReleaseZeroEndsAsSoonAsTimePasses)
{
    Adsr adsr;
    adsr.setNote(noteAt(127, playingAt(0.0f)));
    adsr.setNote(noteAt(0, playingAt(1.0f)));
    // At the note-off's own beat no time has passed: the level is already 0, yet the envelope is
    // not finished until a moment later.
    EXPECT_EQ(adsr.getValue(playingAt(1.0f)), 0.0f);
    EXPECT_FALSE(adsr.isFinished(playingAt(1.0f)));
    EXPECT_TRUE(adsr.isFinished(playingAt(1.01f)));
}

TEST(Adsr, NoteOffWithoutANoteOnStaysSilent)
{
    Adsr adsr = envelope(1.0f, 1.0f, 1.0f, 4.0f);
    // The release has only level 0 to fall from, so it is silent throughout, and it is finished by
    // the end of its 4 beats.
    adsr.setNote(noteAt(0, playingAt(0.0f)));
    EXPECT_EQ(adsr.getValue(playingAt(1.0f)), 0.0f);
    EXPECT_TRUE(adsr.isFinished(playingAt(4.0f)));
}

TEST(Adsr, ResetReturnsToIdle)
{
    Adsr adsr = envelope(0.0f, 0.0f, 1.0f, 1.0f);
    adsr.setNote(noteAt(127, playingAt(0.0f)));
    // The note is still held here; without the reset, beat 1 would read 1 and the envelope would
    // not be finished.
    adsr.reset();
    EXPECT_EQ(adsr.startLevel, 0.0f);
    EXPECT_EQ(adsr.getValue(playingAt(1.0f)), 0.0f);
    EXPECT_TRUE(adsr.isFinished(playingAt(1.0f)));
}

// Settings come straight from device values: whatever they hold, the level is
// finite, stays within the velocity level, and the release ends.
TEST(Adsr, HostileSettingsGiveAFiniteLevelThatEnds)
{
    const float values[] = {0.0f, -1.0f, notANumber, infinity, -infinity, 1e30f};
    for (float attack : values)
        for (float sustain : values)
            for (float release : values) {
                // The attack value serves as the decay too, which keeps this to 6 * 6 * 6 = 216
                // envelopes.
                Adsr adsr = envelope(attack, attack, sustain, release);
                adsr.setNote(noteAt(100, playingAt(0.0f)));
                for (float beat : {0.0f, 0.5f, 3.0f}) {
                    const float level = adsr.getValue(playingAt(beat));
                    ASSERT_TRUE(std::isfinite(level)) << attack << " " << sustain << " " << release;
                    EXPECT_GE(level, 0.0f);
                    // Velocity 100 caps the level at about 0.787; the small margin allows for
                    // float rounding.
                    EXPECT_LE(level, 100.0f / 127.0f + 1e-6f);
                }
                adsr.setNote(noteAt(0, playingAt(3.0f)));
                ASSERT_TRUE(std::isfinite(adsr.getValue(playingAt(4.0f))));
                // A release of 1e30 beats is finite and really does last that long, so only its
                // end goes unchecked. Infinite and NaN releases are not exempt: they have to be
                // finished a million beats later.
                const bool endless = std::isfinite(release) && release > 1e20f;
                if (!endless) {
                    EXPECT_TRUE(adsr.isFinished(playingAt(3.0f + 1e6f)))
                        << attack << " " << sustain << " " << release;
                }
            }
}

TEST(Adsr, NoteWithAnUnusableTempoStillMeasuresFiniteSeconds)
{
    // A note triggered while stopped needs its tempo to turn beats into seconds, and none of these
    // gives a usable beat length.
    for (float tempo : {0.0f, -5.0f, notANumber, infinity}) {
        Adsr adsr = envelope(1.0f, 0.0f, 1.0f, 1.0f);
        adsr.setNote(noteAt(127, stoppedAt(0.0, tempo)));
        EXPECT_TRUE(std::isfinite(adsr.getValue(stoppedAt(0.25)))) << tempo;
        adsr.setNote(noteAt(0, stoppedAt(1.0, tempo)));
        // The one-beat release gets 99 s, so the test does not depend on which tempo stands in, as
        // long as a beat fits into that.
        EXPECT_TRUE(adsr.isFinished(stoppedAt(100.0))) << tempo;
    }
}
