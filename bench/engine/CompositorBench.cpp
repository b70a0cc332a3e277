// Composed frames per second: 8 MIDI tracks, each drawn by an instrument that
// fills its picture and processed by one effect (brightness and contrast),
// mixed additively into the master. Each frame waits for the GPU, so the
// driver can neither drop nor overlap the work.
#include "bench/engine/EightTrackSet.h"
#include "engine/LiveEngine.h"
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <string>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

OpenGLRenderer& renderer()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new OpenGLRenderer();
    (void)context;
    return *instance;
}

void BM_ComposeFrame(benchmark::State& bench)
{
    renderer();
    const ivec2 size{int(bench.range(0)), int(bench.range(1))};

    LiveState state;
    bench_set::fill(state);

    LiveEngine engine;
    PluginManager& plugins = *kestrava::foundation::LiveEngineBase::getPluginManager();
    plugins.registerPlugin<bench_set::FillInstrument>("fill", 1);
    const TransportState transport(0.0f, 120.0f, 0.0, true);
    plugins.update(transport, state);

    engine.setup();
    engine.draw(size, state, transport); // buffers made outside the timing
    glFinish();
    for (auto _ : bench) {
        engine.draw(size, state, transport);
        glFinish();
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
    bench.SetLabel(std::to_string(size.x) + "x" + std::to_string(size.y) + ", 8 tracks, 1 effect each");
}

BENCHMARK(BM_ComposeFrame)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
