// The plugin host's per-frame pass: every parameter of every served device
// goes to its plugin every frame, so its cost grows with devices x parameters.
#include "foundation/PluginManager.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;

class StoringPlugin : public Plugin {
public:
    juce::String getTypeName() const override { return "StoringPlugin"; }
    bool setParameter(const juce::String&, const std::shared_ptr<DeviceParam>& param) override
    {
        last = param->getFloat(0, 0.0f);
        return true;
    }
    float last = 0.0f;
};

// range(0) tracks, each with range(1) video effects of 20 parameters.
void BM_PluginManagerUpdate(benchmark::State& state)
{
    LiveState live;
    PluginManager manager({0, 1});
    manager.registerPlugin<StoringPlugin>("effect", 1);
    int64_t nextId = 1000;
    for (int64_t t = 1; t <= state.range(0); ++t) {
        auto track = live.getOrCreateTrack(t);
        std::vector<int64_t> ids;
        for (int64_t d = 0; d < state.range(1); ++d) {
            auto device = live.getOrCreateDevice(++nextId);
            device->role = DeviceRole::Effect;
            device->app = 0;
            device->isVideoDevice = true;
            device->isActive = true;
            device->deviceClass = "effect";
            device->version = 1;
            for (int p = 0; p < 20; ++p)
                device->getOrCreateParam("param" + juce::String(p))->values = {0.5};
            ids.push_back(nextId);
        }
        live.setChainDevices(*track->deviceChain, ids);
    }
    TransportState transport(0.0f, 120.0f, 0.0, true);
    for (auto _ : state) {
        transport.beat += 0.01f;
        manager.update(transport, live);
    }
    state.counters["parameters_per_frame"] = double(state.range(0) * state.range(1) * 20);
}
BENCHMARK(BM_PluginManagerUpdate)->Args({8, 4})->Args({32, 8});

} // namespace
