#include "media/FrameSharingSession.h"

#include "foundation/Console.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;

std::shared_ptr<platform::PipeWireSession> frameSharingSession()
{
    // Held for the rest of the process once made, never destroyed at exit (its
    // thread is not worth racing then): a caller that asks every frame and
    // lets go at once (an input whose source is absent) must not open and
    // close a connection each time, nor take up the one new attempt of a
    // 2 s period from the outputs and the directory after a restart.
    static auto* held = new std::shared_ptr<platform::PipeWireSession>();
    static bool warned = false;
    static uint64_t lossesReported = 0;
    if (const uint64_t losses = platform::PipeWireSession::lossCount(); losses != lossesReported) {
        lossesReported = losses;
        warned = true; // the one line of a restart
        Console::write(ConsoleMessage(ConsoleWarning, "PipeWire went away: frames are shared again once it is back"));
    }
    if (*held && (*held)->isConnected())
        return *held;
    held->reset();
    *held = platform::PipeWireSession::connect();
    if (!*held && !warned) {
        warned = true;
        Console::write(
            ConsoleMessage(ConsoleWarning, "PipeWire is not running: frames are not shared with other programs"));
    }
    return *held;
}
