#include "plugins/InstrumentNotes.h"

#include <cmath>

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

namespace instrument_notes {

std::shared_ptr<Note> datedNote(const std::shared_ptr<Note>& note, const TransportState& now)
{
    TransportState trigger = note->trigger;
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
    return std::make_shared<Note>(note->noteNumber, note->velocity, trigger);
}

} // namespace instrument_notes
