#pragma once
// The attack, decay, sustain and release envelope a note-driven instrument
// keeps per sounding note. It has no clock: the owner hands it note events
// and passes the frame's transport to every query. Lengths are in beats;
// for a note triggered while the transport was stopped they run in seconds
// of the application clock at that note's tempo.
//
// The four settings are written directly by the owner, often straight from
// device values; evaluation treats a length that is negative or not finite
// as 0, so any setting gives a finite level that ends after a note-off.
// Main thread only; a value-like object, no allocation besides the note.
#include "foundation/live/Note.h"

#include <memory>

namespace kestrava::foundation {

class Adsr {
public:
    float attack = 0.0f;  // beats
    float decay = 0.0f;   // beats
    float sustain = 1.0f; // fraction of the note's velocity level
    float release = 0.0f; // beats
    float startLevel = 0.0f;
    std::shared_ptr<live::Note> note;

    // A note-on (velocity above 0) or note-off (velocity 0). The new segment
    // starts from the level the envelope had at the new note's trigger, so a
    // retrigger or a release mid-attack does not jump.
    void setNote(const std::shared_ptr<live::Note>& next);
    float getValue(const live::TransportState& now) const;
    // True when nothing more will show: no note, or a release that has run out.
    bool isFinished(const live::TransportState& now) const;
    void reset();
};

} // namespace kestrava::foundation
