// The note-to-picture rule both video samplers follow: how a note's velocity
// mixes with full level, the velocity an envelope gets, the opacity, the
// pitch ratio, and which notes the latest-note modes keep.
#include "plugins/InstrumentNotes.h"

#include <gtest/gtest.h>

#include <memory>

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

TEST(InstrumentNotes, VelocityMixesWithFullLevel)
{
    const struct {
        int32_t velocity;
        float mix;
        int32_t envelopeVelocity;
        double opacity;
    } cases[] = {
        {63, 0.5f, 95, 95.0 / 127},    // 63 x 0.5 + 63.5
        {64, 0.0f, 127, 1.0},          // the mix off: every note at full level
        {64, 1.0f, 64, 64.0 / 127},    // fully by velocity
        {127, -1.0f, 127, 1.0},        // -127 + 254: a mix outside 0-1 is followed...
        {64, 4.0f, 1, 0.0},            // ...while a note-on stays one and the opacity stays in range
        {200, 1.0f, 127, 1.0},         // a velocity past MIDI's
        {1, 1.0f, 1, 1.0 / 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.velocity) + " at " + std::to_string(c.mix));
        EXPECT_EQ(instrument_notes::mixedVelocity(c.velocity, c.mix), c.envelopeVelocity);
        EXPECT_NEAR(instrument_notes::velocityOpacity(c.velocity, c.mix), c.opacity, 1e-9);
    }
}

TEST(InstrumentNotes, PitchRatiosAreEqualTemperedToSixDecimals)
{
    EXPECT_EQ(instrument_notes::pitchRatio(60), 1.0);
    EXPECT_EQ(instrument_notes::pitchRatio(72), 2.0);
    EXPECT_EQ(instrument_notes::pitchRatio(48), 0.5);
    EXPECT_EQ(instrument_notes::pitchRatio(61), 1.059463);
}

TEST(InstrumentNotes, TheLatestNoteAndItsReleaseAreKept)
{
    auto note = [](int32_t number, int32_t velocity) {
        return std::make_shared<Note>(number, velocity, TransportState());
    };
    std::shared_ptr<Note> current, release;
    const auto first = note(60, 100);
    instrument_notes::followLatest(first, current, release);
    instrument_notes::followLatest(note(61, 0), current, release);
    EXPECT_EQ(current, first);
    EXPECT_EQ(release, nullptr) << "another number's note-off changes nothing";
    const auto off = note(60, 0);
    instrument_notes::followLatest(off, current, release);
    EXPECT_EQ(release, off);
    const auto second = note(62, 90);
    instrument_notes::followLatest(second, current, release);
    EXPECT_EQ(current, second);
    EXPECT_EQ(release, nullptr) << "a new note-on clears the release";
}
