#pragma once
// The PipeWire session behind every frame-sharing output and input. Without a
// running PipeWire it is null, and the first failure of the process writes
// one console warning; outputs and inputs are then off and the rest of the
// program goes on. When PipeWire goes away (a restart), one console line says
// so; the next call after it is back (tried at most once per 2 s) gives the
// new session, which outputs and inputs take up. The session is kept for the
// rest of the process once made. Main thread.
#include "platform/pipewire/PipeWireSession.h"

#include <memory>

std::shared_ptr<platform::PipeWireSession> frameSharingSession();
