#include "platform/player/Recycler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Whatever the bound, an object still held elsewhere is never handed out
// again, at most `bound` are kept, and a released kept one comes back.
TEST(RecyclerTest, HandsOutOnlyWhatNobodyElseHoldsAndKeepsAtMostItsBound)
{
    for (const size_t bound : {size_t(0), size_t(1), size_t(3)}) {
        platform::Recycler<int> spares(bound);
        std::vector<std::shared_ptr<int>> held;
        std::set<int*> seen;
        for (size_t i = 0; i < bound + 3; ++i) {
            held.push_back(spares.spare());
            EXPECT_TRUE(seen.insert(held.back().get()).second) << "bound " << bound << ", handed out twice";
        }
        EXPECT_EQ(spares.keptCount(), bound);

        // Let go of the first one, marked: kept (when anything is), so it
        // comes back with what it held; a new one starts at zero.
        *held.front() = 42;
        held.erase(held.begin());
        const auto again = spares.spare();
        EXPECT_EQ(*again, bound > 0 ? 42 : 0) << "bound " << bound;
        EXPECT_EQ(spares.keptCount(), bound);
    }
}

// Holders on other threads read what they were handed, then let go; the
// filling thread rewrites what comes back. An object handed out while still
// read is torn, and under the thread sanitizer a missing order between the
// last read and the rewrite is a report.
TEST(RecyclerTest, AnObjectLetGoOnAnotherThreadIsRewrittenOnlyAfterItsReads)
{
    platform::Recycler<std::vector<int>> spares(3);
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<std::vector<int>>> queue;
    bool finished = false;
    std::atomic<int> torn{0};
    auto read = [&] {
        for (;;) {
            std::shared_ptr<std::vector<int>> o;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] { return finished || !queue.empty(); });
                if (queue.empty())
                    return;
                o = std::move(queue.front());
                queue.pop_front();
            }
            for (const int v : *o)
                if (v != o->front())
                    ++torn;
            o.reset(); // outside the lock: only the recycler orders it
        }
    };
    std::thread readers[] = {std::thread(read), std::thread(read)};
    for (int round = 0; round < 2000; ++round) {
        auto o = spares.spare();
        o->assign(256, round);
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(std::move(o));
        wake.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    wake.notify_all();
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(spares.keptCount(), 3u);
}

} // namespace
