/*
 * Numbers notes in the order they are constructed.
 */
#include "foundation/live/Note.h"

namespace kestrava::foundation::live {

namespace {
uint64_t nextSerial = 0;
}

Note::Note(int32_t noteNumber, int32_t velocity, const TransportState& trigger)
    : noteNumber(noteNumber), velocity(velocity), serial(nextSerial++), trigger(trigger)
{
}

void Note::resetSerialCounter()
{
    // Notes still alive keep their serials, so new ones can repeat them.
    nextSerial = 0;
}

} // namespace kestrava::foundation::live
