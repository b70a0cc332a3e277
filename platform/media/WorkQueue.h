#pragma once
// The media layer's worker threads: opening, probing and reading files runs
// here so that no call on the message thread waits for I/O. Jobs run in the
// order they were queued, two at a time. At exit, jobs not yet started are
// dropped, running ones are told to stop through isShuttingDown(), and the
// threads are joined within half a second (one stuck on a file is left).
#include <functional>

namespace media {

void runOnWorker(std::function<void()> job);
bool isShuttingDown();

} // namespace media
