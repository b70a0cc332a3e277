#pragma once
// The media layer's worker threads: opening, probing and reading files runs
// here so that no call on the message thread waits for I/O. Jobs run in the
// order they were queued, two at a time. At exit, jobs not yet started are
// dropped and running ones are told to stop through isShuttingDown().
#include <functional>

namespace media {

void runOnWorker(std::function<void()> job);
bool isShuttingDown();

} // namespace media
