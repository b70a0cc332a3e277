#include "media/FrameSharingSession.h"

#include "foundation/Console.h"

std::shared_ptr<platform::PipeWireSession> frameSharingSession()
{
    auto session = platform::PipeWireSession::connect();
    static bool warned = false;
    if (!session && !warned) {
        warned = true;
        kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
            kestrava::foundation::ConsoleWarning,
            "PipeWire is not running: frames are not shared with other programs"));
    }
    return session;
}
