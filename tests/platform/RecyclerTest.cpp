#include "platform/player/Recycler.h"

#include <gtest/gtest.h>

#include <set>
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

} // namespace
