/*
 * Checks a cache entry that owns its object and gives it up once sweeps have found it unshared for
 * more than ten seconds. Entries join a common registry when built and leave it when destroyed,
 * and updateAll sweeps a bounded slice of it. The first sweep that finds an object unshared starts
 * its count, and one that finds it shared ends the count. Time is the argument of updateAll, so
 * the tests cover long spans without waiting.
 */
#include "foundation/StickyWeakPointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using kestrava::foundation::StickyWeakPointer;
using kestrava::foundation::StickyWeakPointerBase;

namespace {
struct Thing {
    int value = 0;
};

// An object that itself owns a cache entry, so releasing it removes an entry
// from the registry in the middle of a sweep.
struct Owner {
    std::optional<StickyWeakPointer<Thing>> inner;
};
} // namespace

TEST(StickyWeakPointer, ReleasesAtTheFirstSweepMoreThanTenSecondsAfterTheFirstUnsharedSweep)
{
    struct Step {
        double now;
        bool holderPresent;
        bool aliveAfter;
    };
    // The limit is strict. In the first row the count starts at 100.0, so 110.0 is exactly ten
    // seconds and keeps the object, while 110.001 lets it go. In the second row the sweep at 109.9
    // sees a holder, so the count starts afresh at 110.5 and 120.5 still keeps the object.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"only in its cache",
         {{100.0, false, true}, {105.0, false, true}, {110.0, false, true}, {110.001, false, false}}},
        {"a holder at 9.9 s restarts the count",
         {{100.0, false, true}, {109.9, true, true}, {110.5, false, true}, {120.5, false, true}, {120.6, false, false}}},
        {"held elsewhere the whole time", {{100.0, true, true}, {200.0, true, true}, {300.0, true, true}}},
        {"the count starts at the first sweep, not when the holder let go",
         {{100.0, true, true}, {150.0, false, true}, {160.0, false, true}, {160.01, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StickyWeakPointer<Thing> entry(std::make_shared<Thing>());
        std::shared_ptr<Thing> holder = entry.get();
        for (const Step& step : c.steps) {
            if (!step.holderPresent)
                holder.reset();
            else if (holder == nullptr)
                holder = entry.get();
            StickyWeakPointerBase::updateAll(step.now);
            EXPECT_EQ(entry.get() != nullptr, step.aliveAfter) << "sweep at " << step.now;
        }
    }
}

TEST(StickyWeakPointer, SixtySweepsASecondReleaseAtTheFirstSweepPastTenSeconds)
{
    StickyWeakPointer<Thing> entry(std::make_shared<Thing>());
    const double start = 1000.0;
    int sweep = 0;
    // The increment comes after use, so the releasing sweep ran at (sweep - 1) / 60 and the one
    // before it at (sweep - 2) / 60. Step 600 falls on 10.0 s and keeps the object; step 601
    // releases it. The cap ends the loop if no release comes.
    while (entry.get() != nullptr && sweep < 2000)
        StickyWeakPointerBase::updateAll(start + sweep++ / 60.0);
    EXPECT_GT((sweep - 1) / 60.0, 10.0);
    EXPECT_LE((sweep - 2) / 60.0, 10.0);
}

TEST(StickyWeakPointer, EntriesLeavingInAnyOrderKeepTheOthersSwept)
{
    std::vector<std::optional<StickyWeakPointer<Thing>>> entries(6);
    for (auto& entry : entries)
        entry.emplace(std::make_shared<Thing>());
    {
        // A temporary copy joins and leaves within one call.
        StickyWeakPointer<Thing> copy(*entries[1]);
        EXPECT_EQ(copy.get(), entries[1]->get());
    }
    for (size_t index : {2u, 0u, 5u})
        entries[index].reset();

    StickyWeakPointerBase::updateAll(0.0);
    StickyWeakPointerBase::updateAll(20.0);
    for (size_t index : {1u, 3u, 4u})
        EXPECT_EQ(entries[index]->get(), nullptr) << index;
}

TEST(StickyWeakPointer, AReleaseThatDestroysTheNextEntryDoesNotDerailTheSweep)
{
    auto owner = std::make_shared<Owner>();
    StickyWeakPointer<Owner> outer(owner);
    owner->inner.emplace(std::make_shared<Thing>()); // registered right after outer
    StickyWeakPointer<Thing> after(std::make_shared<Thing>());
    // From here outer is the sole owner; otherwise the object would count as shared and outer
    // would not release it.
    owner.reset();

    StickyWeakPointerBase::updateAll(0.0);
    StickyWeakPointerBase::updateAll(20.0); // releases outer, which destroys inner
    EXPECT_EQ(outer.get(), nullptr);
    EXPECT_EQ(after.get(), nullptr) << "the entry after the destroyed one is still swept";
}

// A released entry is swept again every frame; had each of those sweeps
// noted a change, every frame would walk the whole set again.
TEST(StickyWeakPointer, AReleasedEntryMovesTheSetRevisionOnce)
{
    StickyWeakPointer<Thing> entry(std::make_shared<Thing>());
    StickyWeakPointerBase::updateAll(0.0);
    // Read after the first sweep, so that neither building the entry nor starting its count is
    // taken for the release.
    const uint64_t before = kestrava::foundation::live::setRevision();
    StickyWeakPointerBase::updateAll(20.0);
    ASSERT_EQ(entry.get(), nullptr);
    const uint64_t released = kestrava::foundation::live::setRevision();
    EXPECT_NE(released, before) << "the release is a change of the set";
    for (double now : {20.5, 21.0, 60.0})
        StickyWeakPointerBase::updateAll(now);
    EXPECT_EQ(kestrava::foundation::live::setRevision(), released);
}

// A frame's sweep looks at a bounded slice of a large registry, on from where
// the last one stopped, and every entry still goes once unheld for 10 s.
TEST(StickyWeakPointer, ASweepLooksAtABoundedSliceAndReachesEveryEntryInTurn)
{
    constexpr size_t budget = StickyWeakPointerBase::sweepBudget;
    std::vector<std::optional<StickyWeakPointer<Thing>>> entries(3 * budget + 7);
    for (auto& entry : entries)
        entry.emplace(std::make_shared<Thing>());
    const auto seen = [&] {
        // A lostSince of -1.0 means no count is running. The sweeps at 0.0 overwrite it, which
        // marks the entries already looked at.
        return std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e->lostSince != -1.0; });
    };
    // Rounds up, so the 7 entries beyond three full budgets get a slice of their own.
    const size_t slices = (entries.size() + budget - 1) / budget;
    for (size_t slice = 1; slice <= slices; ++slice) {
        StickyWeakPointerBase::updateAll(0.0);
        EXPECT_EQ(size_t(seen()), std::min(slice * budget, entries.size())) << "after slice " << slice;
    }

    const auto released = [&] {
        return std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e->get() == nullptr; });
    };
    double now = 0.0;
    // Ends with now at most 10.0 but less than one step short of it. The counts all began at 0.0,
    // so the first step of the next loop is already past ten seconds.
    for (; now + 1.0 / 60.0 <= StickyWeakPointerBase::releaseAfterSeconds; now += 1.0 / 60.0)
        StickyWeakPointerBase::updateAll(now);
    EXPECT_EQ(released(), 0) << "none goes before it was unheld for 10 s";
    for (size_t slice = 0; slice < slices; ++slice)
        StickyWeakPointerBase::updateAll(now += 1.0 / 60.0);
    EXPECT_EQ(size_t(released()), entries.size()) << "each goes at its first look past 10 s";
}
