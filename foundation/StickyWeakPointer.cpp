#include "foundation/StickyWeakPointer.h"

#include "foundation/Clock.h"

namespace kestrava::foundation {

namespace {
StickyWeakPointerBase* first = nullptr;
StickyWeakPointerBase* last = nullptr;
// The entry the sweep visits next, kept from one slice to the next (null: the
// first). An entry that leaves the registry moves it on (a release that ends
// the last holder of something owning entries may do so mid-slice), so the
// sweep never touches a destroyed entry.
StickyWeakPointerBase* sweepNext = nullptr;
} // namespace

StickyWeakPointerBase::StickyWeakPointerBase()
{
    previous = last;
    if (last != nullptr)
        last->next = this;
    else
        first = this;
    last = this;
}

StickyWeakPointerBase::StickyWeakPointerBase(const StickyWeakPointerBase&) : StickyWeakPointerBase() {}

StickyWeakPointerBase::~StickyWeakPointerBase()
{
    if (sweepNext == this)
        sweepNext = next;
    if (previous != nullptr)
        previous->next = next;
    else
        first = next;
    if (next != nullptr)
        next->previous = previous;
    else
        last = previous;
}

void StickyWeakPointerBase::updateAll()
{
    updateAll(appTime());
}

void StickyWeakPointerBase::updateAll(double now)
{
    // The slice wraps around to the start once, so a registry smaller than
    // the budget is swept whole and each entry at most once.
    StickyWeakPointerBase* entry = sweepNext != nullptr ? sweepNext : first;
    StickyWeakPointerBase* const stopAt = entry;
    for (size_t visited = 0; entry != nullptr && visited < sweepBudget; ++visited) {
        sweepNext = entry->next != nullptr ? entry->next : first;
        if (entry->isShared())
            entry->lostSince = -1.0;
        else if (entry->lostSince == -1.0)
            entry->lostSince = now;
        else if (now - entry->lostSince > releaseAfterSeconds)
            entry->release();
        entry = sweepNext;
        if (entry == stopAt)
            break;
    }
}

} // namespace kestrava::foundation
