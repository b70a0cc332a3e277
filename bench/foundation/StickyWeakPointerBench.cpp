// The per-frame sweep must cost the same whatever the number of entries (it
// looks at a slice of them), and the making and dropping of a whole set's
// cache entries must stay linear in their number.
#include "bench/Interleaved.h"
#include "foundation/StickyWeakPointer.h"
#include "foundation/live/LiveState.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

using kestrava::foundation::StickyWeakPointer;
using kestrava::foundation::StickyWeakPointerBase;

namespace {
struct Thing {
    int value = 0;
};

void sweep(benchmark::State& state)
{
    std::vector<std::optional<StickyWeakPointer<Thing>>> entries(size_t(state.range(0)));
    std::vector<std::shared_ptr<Thing>> holders;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].emplace(std::make_shared<Thing>());
        if (i % 2 == 0)
            holders.push_back(entries[i]->get()); // half shared, half lost
    }
    double now = 0.0;
    for (auto _ : state)
        StickyWeakPointerBase::updateAll(now += 1.0 / 60.0);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(sweep)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::o1);

// A refresh builds a new state and drops the old one: every entry joins and
// leaves the registry once, in construction order.
void buildAndDropState(benchmark::State& state)
{
    using kestrava::foundation::live::LiveState;
    const int64_t tracks = state.range(0);
    for (auto _ : state) {
        auto live = std::make_shared<LiveState>();
        for (int64_t id = 1; id <= tracks; ++id)
            live->getOrCreateTrack(id);
        live.reset();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(buildAndDropState)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oNLogN);
} // namespace

LW_BENCHMARK_MAIN()
