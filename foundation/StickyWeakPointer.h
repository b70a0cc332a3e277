#pragma once
// A cache entry of the mirrored Live set: it owns its object like a shared
// pointer, but lets go of it once nobody else has held it for 10 s, so an
// object Live stopped mentioning goes away while one that is merely between
// two list updates survives. Every entry of the process is registered in one
// list that the core object sweeps a slice of per frame (updateAll): at most
// `sweepBudget` entries, on from where the last slice stopped, so a frame
// costs the same whatever the size of the set. A set of fewer entries is
// swept whole every frame; one of 2,000 tracks (about 54,000 entries) every
// 106 frames, so at 60 frames a second its unheld objects go 10 to 14 s
// after their last holder.
// Entries register by address and must not move while they live (the caches
// keep them in map nodes). Main thread only: the registry has no lock.
#include "foundation/live/Watched.h"

#include <memory>

namespace kestrava::foundation {

class StickyWeakPointerBase {
public:
    // Seconds of the application clock at which a sweep first found the
    // object unshared; -1 while shared or not yet looked at.
    double lostSince = -1.0;

    virtual void release() = 0;
    virtual bool isShared() const = 0;

    // The per-frame sweep; the first form reads appTime once.
    static void updateAll();
    static void updateAll(double now);

    static constexpr double releaseAfterSeconds = 10.0;
    // A slice of 512 costs microseconds; the whole registry of a set of
    // 2,000 tracks took milliseconds, every frame.
    static constexpr size_t sweepBudget = 512;

protected:
    StickyWeakPointerBase();
    StickyWeakPointerBase(const StickyWeakPointerBase&);
    // Keeps this entry's own place in the registry.
    StickyWeakPointerBase& operator=(const StickyWeakPointerBase&)
    {
        lostSince = -1.0;
        return *this;
    }
    ~StickyWeakPointerBase();

private:
    // The registry is an intrusive list in construction order: entries join
    // and leave in constant time, so building or dropping a state of n
    // entries costs O(n), and a sweep visits each entry once without
    // allocating.
    StickyWeakPointerBase* previous = nullptr;
    StickyWeakPointerBase* next = nullptr;
};

template <typename T>
class StickyWeakPointer : public StickyWeakPointerBase {
public:
    explicit StickyWeakPointer(std::shared_ptr<T> object) : pointer(std::move(object)) {}
    StickyWeakPointer(const StickyWeakPointer&) = default;
    StickyWeakPointer& operator=(const StickyWeakPointer&) = default;
    ~StickyWeakPointer() = default;

    // The set's objects changed: what the frame kept of them is worked out
    // again. Once only: a released entry is swept again and again, and a
    // change noted each time would make every frame walk the whole set.
    void release() override
    {
        if (pointer == nullptr)
            return;
        pointer.reset();
        live::noteSetChanged();
    }
    bool isShared() const override { return pointer != nullptr && pointer.use_count() > 1; }

    // Null once released.
    const std::shared_ptr<T>& get() const { return pointer; }
    void reset(std::shared_ptr<T> object)
    {
        pointer = std::move(object);
        lostSince = -1.0;
    }

private:
    std::shared_ptr<T> pointer;
};

} // namespace kestrava::foundation
