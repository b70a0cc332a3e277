#pragma once
// What the note-driven instruments take from the notes Live's devices send.
// Notes come from the network: their numbers and velocities are any int32,
// and the device time that dates a note may be NaN, infinite or far ahead of
// this machine's clock. An envelope measuring from such a time would never
// reach its end, so instruments keep notes of the MIDI range only and date
// each one no later than the frame it arrives in. Main thread only.
#include "foundation/live/Note.h"

#include <memory>

namespace instrument_notes {

// Note numbers 0-127: the cells, pitches and slices an instrument can hold,
// which also bounds every per-note store to 128 entries.
inline bool isMidiNote(int32_t noteNumber) { return noteNumber >= 0 && noteNumber <= 127; }

// The note itself when its trigger can be measured from at `now`; otherwise a
// copy (same number and velocity) whose trigger time, and beat when it was
// played with the transport running, is moved back to `now`.
std::shared_ptr<kestrava::foundation::live::Note> datedNote(
    const std::shared_ptr<kestrava::foundation::live::Note>& note,
    const kestrava::foundation::live::TransportState& now);

// What the video samplers' note rule (sampler/SimplerFrames.h) takes from a note.

// The equal-tempered ratio of a note to note 60, rounded to six decimals.
double pitchRatio(int32_t noteNumber);

// A note's velocity mixed with full level by the "opavel" setting (0: every
// note at 127, 1: its own velocity): velocity x mix + (1 - mix) x 127.
double mixedLevel(int32_t velocity, float velocityMix);
// The velocity an envelope's note gets: the mix truncated, held to 1-127 so
// that a note-on stays one whatever the setting holds.
int32_t mixedVelocity(int32_t velocity, float velocityMix);
// The opacity the mix gives: the mix / 127, from 0 (silent) to 1 (full).
double velocityOpacity(int32_t velocity, float velocityMix);

// Modes that play only the latest note: a note-on becomes the current note
// and clears its release; a note-off of the current note's number becomes the
// release; other note-offs change nothing.
void followLatest(const std::shared_ptr<kestrava::foundation::live::Note>& note,
                  std::shared_ptr<kestrava::foundation::live::Note>& current,
                  std::shared_ptr<kestrava::foundation::live::Note>& release);

} // namespace instrument_notes
