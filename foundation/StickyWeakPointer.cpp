#include "foundation/StickyWeakPointer.h"

#include "foundation/Clock.h"

namespace kestrava::foundation {

namespace {
StickyWeakPointerBase* first = nullptr;
StickyWeakPointerBase* last = nullptr;
// The entry the running sweep visits next. An entry that leaves the registry
// while a sweep runs (a release that ends the last holder of something owning
// entries) moves it on, so the sweep never touches a destroyed entry.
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
    for (StickyWeakPointerBase* entry = first; entry != nullptr; entry = sweepNext) {
        sweepNext = entry->next;
        if (entry->isShared())
            entry->lostSince = -1.0;
        else if (entry->lostSince == -1.0)
            entry->lostSince = now;
        else if (now - entry->lostSince > releaseAfterSeconds)
            entry->release();
    }
    sweepNext = nullptr;
}

} // namespace kestrava::foundation
