#pragma once
// The end of every media worker thread at shutdown: the file queue
// (runOnWorker), the decoding pool the players share and the frame readers'
// threads. Jobs not started are dropped and running ones told to stop; all
// are waited for at most `bound` together, and one still busy then (a file
// that does not answer) is left to end with the process, holding only what it
// shares. Work queued later never runs. Message thread, once the players and
// readers are gone and while the runtime the workers report to still exists.
#include <chrono>

namespace platform {

void stopWorkers(std::chrono::milliseconds bound);

} // namespace platform
