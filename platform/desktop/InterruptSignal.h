#pragma once
// Ctrl+C (SIGINT) as a flag the frame loop reads before each frame. JUCE's
// own handler only sets a flag it reads between drains of its message queue,
// and slow frames keep that queue from ever draining; the handler installed
// here raises this flag and still runs the one it replaced. Install once, on
// the main thread, after the message loop has installed its own.
namespace platform {

void watchInterrupts();
bool interruptRequested();

} // namespace platform
