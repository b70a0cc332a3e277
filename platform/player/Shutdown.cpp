/*
 * Spends one time budget on three stops in turn, each getting what the earlier ones left.
 */
#include "platform/player/Shutdown.h"

#include "platform/media/WorkQueue.h"
#include "platform/player/FrameReader.h"
#include "platform/player/WorkerPool.h"

#include <algorithm>

namespace platform {

void stopWorkers(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Never negative: with a bound of 500 ms and 600 already spent, the next stop gets 0, not
    // -100.
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           deadline - std::chrono::steady_clock::now()));
    };
    stopWorkQueue(left());
    WorkerPool::shared().stop(left());
    FrameReader::stopAll(left());
}

} // namespace platform
