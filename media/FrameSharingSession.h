#pragma once
// The PipeWire session behind every frame-sharing output and input. Without a
// running PipeWire it is null, and the first failure of the process writes
// one console warning; outputs and inputs are then off and the rest of the
// program goes on. Main thread.
#include "platform/pipewire/PipeWireSession.h"

#include <memory>

std::shared_ptr<platform::PipeWireSession> frameSharingSession();
