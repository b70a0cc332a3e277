// Composed frames per second: 8 MIDI tracks, each drawn by an instrument that
// fills its picture and processed by one effect (brightness and contrast),
// mixed additively into the master. Each frame waits for the GPU, so the
// driver can neither drop nor overlap the work. Beside it the same frame
// written directly in GL (RawGlCompositor.h); each reports the GL calls and
// the CPU time of its timed frames.
#include "bench/BenchRenderer.h"
#include "bench/GlCallCounter.h"
#include "bench/Interleaved.h"
#include "bench/ThreadCpu.h"
#include "bench/engine/EightTrackSet.h"
#include "bench/engine/RawGlCompositor.h"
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

template <typename Draw>
void timeFrames(benchmark::State& bench, Draw&& draw)
{
    const GlCallCounter calls;
    const ThreadCpu cpu = ThreadCpu::now();
    for (auto _ : bench) {
        draw();
        glFinish();
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
    ThreadCpu::now().reportSince(cpu, bench, int64_t(bench.iterations()));
    calls.counts().report(bench, int(bench.iterations()));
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
    timeFrames(bench, [&] { engine.draw(size, state, transport); });
    bench.SetLabel(std::to_string(size.x) + "x" + std::to_string(size.y) + ", 8 tracks, 1 effect each");
}

void BM_ComposeFrame_RawGL(benchmark::State& bench)
{
    renderer();
    RawGlCompositor compositor(int(bench.range(0)), int(bench.range(1)), 8);
    compositor.draw();
    glFinish();
    timeFrames(bench, [&] { compositor.draw(); });
    bench.SetLabel("raw GL, same passes");
}

BENCHMARK(BM_ComposeFrame)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeFrame_RawGL)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runInterleaved(argc, argv, PairedRatioReporter::rawGlReference, "^BM_ComposeFrame/");
}
