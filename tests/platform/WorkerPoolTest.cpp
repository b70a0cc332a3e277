#include "platform/player/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using platform::WorkerPool;

namespace {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// A player that asks to look again later and is woken sooner (a seek, a new
// item) runs at once. Waking takes its timer away while idle workers sleep
// until that timer's time; they must wake without reading the timer again
// (under AddressSanitizer such a read fails the test, at the latest when the
// pool stops and wakes every sleeper).
TEST(WorkerPoolTest, JobWokenBeforeItsTimerRunsAtOnce)
{
    WorkerPool pool;
    std::atomic<int> rounds{0};
    auto job = pool.add([&] {
        ++rounds;
        return WorkerPool::Next::after(30s);
    });
    job->wake();
    for (int woken = 1; woken <= 5; ++woken) {
        ASSERT_TRUE(waitUntil([&] { return rounds == woken; }, 5s));
        std::this_thread::sleep_for(50ms); // the workers go to sleep until the timer
        job->wake();
    }
    EXPECT_TRUE(waitUntil([&] { return rounds == 6; }, 5s)) << "the last wake left the job to its timer";
    pool.stop(500ms);
}
