/*
 * Helpers that make incoming notes usable by instruments: one corrects trigger times, others turn
 * number and velocity into pitch, level and opacity, and one tracks the latest note. They keep no
 * state; followLatest changes the two pointers its caller owns.
 */
#include "plugins/InstrumentNotes.h"

#include <algorithm>
#include <cmath>

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

namespace instrument_notes {

std::shared_ptr<Note> datedNote(const std::shared_ptr<Note>& note, const TransportState& now)
{
    TransportState trigger = note->trigger;
    // NaN and infinity fail the finite test, and a time equal to the frame's still passes.
    const bool timeUsable = std::isfinite(trigger.time) && trigger.time <= now.time;
    // A running transport hands notes over once their beat is reached, so
    // only a caller outside the host can give a beat ahead of the frame.
    const bool beatUsable = !trigger.playing || (std::isfinite(trigger.beat) && trigger.beat <= now.beat);
    if (timeUsable && beatUsable)
        return note;
    if (!timeUsable)
        trigger.time = now.time;
    if (!beatUsable)
        trigger.beat = now.beat;
    // A corrected note is a new object, so other holders of the original see no change.
    return std::make_shared<Note>(note->noteNumber, note->velocity, trigger);
}

double pitchRatio(int32_t noteNumber)
{
    // Twelve notes double the ratio: 72 gives 2, 48 gives 0.5, and 67 gives 1.498307.
    return std::round(std::pow(2.0, (noteNumber - 60) / 12.0) * 1000000.0) / 1000000.0;
}

double mixedLevel(int32_t velocity, float velocityMix)
{
    // Velocity 64 at mix 0.5 gives 32 + 63.5 = 95.5, which mixedVelocity truncates to 95.
    return double(velocity) * double(velocityMix) + (1.0 - double(velocityMix)) * 127.0;
}

int32_t mixedVelocity(int32_t velocity, float velocityMix)
{
    return int32_t(std::clamp(std::trunc(mixedLevel(velocity, velocityMix)), 1.0, 127.0));
}

double velocityOpacity(int32_t velocity, float velocityMix)
{
    return std::clamp(mixedLevel(velocity, velocityMix) / 127.0, 0.0, 1.0);
}

void followLatest(const std::shared_ptr<Note>& note, std::shared_ptr<Note>& current, std::shared_ptr<Note>& release)
{
    // Velocity 0 is the note-off. The current note stays in place on release, so its fade can
    // still be measured.
    if (note->velocity != 0) {
        current = note;
        release.reset();
    } else if (current && current->noteNumber == note->noteNumber) {
        release = note;
    }
}

} // namespace instrument_notes
