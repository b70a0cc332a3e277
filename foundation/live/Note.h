#pragma once
// One MIDI note a video instrument device forwarded, waiting in its device's
// note buffer until the transport reaches the note's beat. Held by shared
// pointer; made by the device route, handed to plugins by the plugin host, on
// the main thread.
#include "foundation/live/TransportState.h"

#include <cstdint>

namespace kestrava::foundation::live {

class Note {
public:
    // Takes the next serial of the process-wide counter.
    Note(int32_t noteNumber, int32_t velocity, const TransportState& trigger);

    // Serials start again at 0; every new LiveState does this.
    static void resetSerialCounter();

    int32_t noteNumber;
    int32_t velocity; // 0 marks a note-off
    uint64_t serial;
    TransportState trigger; // the transport at which the note is due
};

} // namespace kestrava::foundation::live
