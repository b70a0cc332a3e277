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
        for (const auto& o : kept) {
            if (o.use_count() == 1) {
                // Pairs with the release of the last other owner: its reads
                // are done before the caller writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                return o;
            }
        }
        auto o = std::make_shared<T>();
        if (kept.size() < bound)
            kept.push_back(o);
        return o;
    }

    size_t keptCount() const { return kept.size(); }

private:
    size_t bound;
    std::vector<std::shared_ptr<T>> kept;
};

} // namespace platform
