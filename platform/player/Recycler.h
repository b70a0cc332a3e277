#pragma once
// Large per-frame objects (decoded pictures, Hap frames) that a worker fills
// and hands to other threads through shared_ptr, reused once every other
// holder has let go: a reused one already has its size, so filling it writes
// each byte once instead of after allocating, zero-filling and faulting in
// megabytes per frame. Keeps at most `bound` objects; when all of them are
// held, spare() makes one more that is not kept. One thread (the worker that
// fills them) calls spare(); holders on any thread let go as they please.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

template <typename T>
class Recycler {
public:
    explicit Recycler(size_t bound) : bound(bound) {}

    // An object nobody else holds any more, else a new one. Its contents
    // are whatever it held last: the caller writes all it hands out.
    std::shared_ptr<T> spare()
    {
        for (const auto& slot : kept) {
            // Pairs with the release of the last holder letting go: its reads
            // are done before the caller writes. A flag of our own rather
            // than use_count(), which is read relaxed and would need a fence
            // the thread sanitizer cannot see.
            if (slot->free.load(std::memory_order_acquire)) {
                slot->free.store(false, std::memory_order_relaxed);
                return handOut(slot);
            }
        }
        auto slot = std::make_shared<Slot>();
        if (kept.size() < bound) {
            kept.push_back(slot);
            return handOut(slot);
        }
        return std::shared_ptr<T>(slot, &slot->value); // not kept: goes with its last holder
    }

    size_t keptCount() const { return kept.size(); }

private:
    struct Slot {
        T value{};
        std::atomic<bool> free{false};
    };
    // Each hand-out costs a small control block; the object's own memory is
    // what is reused. The slot lives on in the deleter, so holders may
    // outlive the recycler.
    static std::shared_ptr<T> handOut(const std::shared_ptr<Slot>& slot)
    {
        return std::shared_ptr<T>(&slot->value, [slot](T*) { slot->free.store(true, std::memory_order_release); });
    }

    size_t bound;
    std::vector<std::shared_ptr<Slot>> kept;
};

} // namespace platform
