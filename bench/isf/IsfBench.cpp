// The cost of an ISF single-pass effect per 1920x1080 frame, next to the
// built-in copy pass ("pass.vert" with "pass.frag") at the same size: the
// difference is what the ISF path adds (its uniforms, its larger shader, the
// plugin's per-frame work). Each frame waits for the GPU.
#include "bench/BenchRenderer.h"
#include "bench/Interleaved.h"
#include "isf/Isf.h"
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/Processors.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace kestrava::lumaweave;

constexpr int width = 1920, height = 1080;

// A typical small filter: the input scaled by a device value.
const char* const effect = R"isf(/*{"INPUTS": [
  {"NAME": "inputImage", "TYPE": "image"},
  {"NAME": "gain", "TYPE": "float", "DEFAULT": 0.9}]}*/
void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage) * gain; }
)isf";

void BM_CopyPass(benchmark::State& state)
{
    auto& gl = renderer();
    ShaderProcessor pass("pass.vert", "pass.frag");
    const auto input = gl.CreateFbo({width, height});
    const auto output = gl.CreateFbo({width, height});
    pass.setTexture("tex0", input->getTexture());
    for (auto _ : state) {
        pass.process(output);
        glFinish();
    }
    state.SetLabel("1920x1080");
}

void BM_IsfSinglePassEffect(benchmark::State& state)
{
    auto& gl = renderer();
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI;
    (void)juceRuntime;
    const auto folder = std::filesystem::temp_directory_path() / "lumaweave-isf-bench";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Gain.fs", std::ios::trunc) << effect;

    Isf plugin;
    auto path = std::make_shared<kestrava::foundation::live::DeviceParam>("isfPath");
    path->values = {juce::String((folder / "Gain.fs").string())};
    auto gain = std::make_shared<kestrava::foundation::live::DeviceParam>("gain");
    gain->values = {0.8};
    const auto input = gl.CreateFbo({width, height});
    const auto output = gl.CreateFbo({width, height});
    const kestrava::foundation::live::TransportState transport;
    auto frame = [&] {
        plugin.setParameter("isfPath", path);
        plugin.setParameter("gain", gain);
        plugin.process(transport, input, output, {});
        glFinish();
    };

    // The first load arrives through the file watcher and the message loop.
    const auto resource = IsfResourceCache::get((folder / "Gain").string());
    for (int n = 0; n < 500 && (resource == nullptr || !resource->isLoaded()); ++n)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    if (resource == nullptr || resource->getMetaData() == nullptr) {
        state.SkipWithError("the ISF shader did not load");
        return;
    }
    frame();
    for (auto _ : state)
        frame();
    state.SetLabel("1920x1080");
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsfSinglePassEffect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

LW_BENCHMARK_MAIN()
