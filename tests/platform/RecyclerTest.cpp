#include "platform/player/Recycler.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A holder on another thread reads what it was handed, then lets go; the
// filling thread rewrites what comes back. Nothing but the recycler orders
// the two (the holders are joined at the end), so under the thread sanitizer
// a missing order between the last read and the rewrite is a report.
TEST(RecyclerTest, AnObjectLetGoOnAnotherThreadIsRewrittenOnlyAfterItsReads)
{
    platform::Recycler<std::vector<int>> spares(1);
    std::atomic<int> letGo{0}, torn{0};
    std::vector<std::thread> holders;
    for (int round = 0; round < 100; ++round) {
        auto o = spares.spare();
        o->assign(256, round);
        holders.emplace_back([o = std::move(o), round, &letGo, &torn]() mutable {
            for (const int v : *o)
                if (v != round)
                    ++torn;
            o.reset();
            letGo.fetch_add(1, std::memory_order_relaxed); // relaxed: orders nothing itself
        });
        while (letGo.load(std::memory_order_relaxed) <= round)
            std::this_thread::yield();
    }
    for (auto& holder : holders)
        holder.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
