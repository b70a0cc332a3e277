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

} // namespace instrument_notes
