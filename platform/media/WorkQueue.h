#pragma once
// The media layer's worker threads: opening, probing and reading files runs
// here so that no call on the message thread waits for I/O. Jobs run in the
// order they were queued, two at a time. At shutdown (stopWorkQueue, or at
// exit at the latest), jobs not yet started are dropped, running ones are told
// to stop through isShuttingDown(), and the threads are joined within a bound
// (one stuck on a file is left); jobs queued later never run.
#include <chrono>
#include <functional>

namespace platform {

// Any thread, jobs included.
void runOnWorker(std::function<void()> job);
bool isShuttingDown();
// Message thread, at shutdown.
void stopWorkQueue(std::chrono::milliseconds bound);

} // namespace platform
