// The video sampler on a 1080p movie (60 frames at 30 fps, H.264 with
// B-frames, and Hap): how long its shared frame cache takes to hold the whole
// movie, decoding only within the 8 ms of each drawn frame, against `ffmpeg`
// decoding the same frames in one run; and what a drawn frame costs with
// eight voices playing (1920 x 1080 target, waiting for the GPU).
// The cache is filled as the output view runs: one decoding step per drawn
// frame at 60 frames a second.
#include "bench/BenchMovies.h"
#include "bench/FfmpegTiming.h"
#include "bench/Interleaved.h"
#include "foundation/Clock.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerEngine.h"
#include "plugins/sampler/SimplerTextureBuffer.h"
#include "renderer/OpenGLRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using kestrava::foundation::appTime;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::OpenGLRenderer;

namespace {

constexpr int kFrames = 60;

const BenchMovies& files()
{
    static BenchMovies f(kFrames);
    return f;
}

OpenGLRenderer& renderer()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new OpenGLRenderer();
    (void)context;
    return *instance;
}

std::shared_ptr<SimplerAsset> loadedAsset(const std::string& path)
{
    auto asset = std::make_shared<SimplerAsset>(path);
    while (!asset->isLoaded())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return asset;
}

void BM_SimplerCacheFill(benchmark::State& state)
{
    renderer();
    int drawnFrames = 0, overBudget = 0;
    double longestStep = 0.0;
    for (auto _ : state) {
        const auto asset = loadedAsset(files().h264);
        const auto buffer = SimplerTextureBuffer::Get(asset);
        const auto held = buffer->Hold(0, kFrames);
        drawnFrames = overBudget = 0;
        const double start = appTime();
        double nextFrame = start;
        while (buffer->HasMissingTextures()) {
            const double step = appTime();
            if (step < nextFrame)
                std::this_thread::sleep_for(std::chrono::duration<double>(nextFrame - step));
            nextFrame = std::max(nextFrame, step) + 1.0 / 60.0;
            const double begin = appTime();
            SimplerTextureBuffer::EnsureAll();
            glFinish();
            const double took = appTime() - begin;
            longestStep = std::max(longestStep, took);
            overBudget += took > 0.012;
            ++drawnFrames;
        }
        state.SetIterationTime(appTime() - start);
    }
    state.counters["drawn_frames"] = drawnFrames;
    state.counters["steps_over_12ms"] = overBudget;
    state.counters["longest_step_ms"] = longestStep * 1000.0;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// ffmpeg's own decoding loop ("rtime" of -benchmark), to BGRA as the cache keeps frames.
void BM_FfmpegDecodeToBgra(benchmark::State& state)
{
    timeFfmpeg(state, files().h264, "-pix_fmt bgra -f null -", kFrames);
}

// One decoded 1080p frame made a texture, as each step of the fill does.
void BM_UploadFrame1080p(benchmark::State& state)
{
    auto& gl = renderer();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4, 128);
    for (auto _ : state) {
        auto texture = gl.CreateTexture(kestrava::lumaweave::PixelFrame{pixels.data(), 1920, 1080, 1920 * 4});
        glFinish();
        benchmark::DoNotOptimize(texture);
    }
}

// A sampler as the plugin host runs it: every setting every frame.
struct Sampler {
    explicit Sampler(const std::string& path)
    {
        settings = {{"path", {juce::String(path)}}, {"region", {1, kFrames}}, {"voices", {8}},
                    {"playbackMode", {0}},      {"loop", {1}},                {"length", {100}},
                    {"looplength", {100}},      {"blending", {"Normal"}}};
    }
    void frame(const TransportState& transport, const Simpler::NoteList& notes)
    {
        SimplerTextureBuffer::EnsureAll();
        for (const auto& [name, values] : settings) {
            auto p = std::make_shared<DeviceParam>(juce::String(name));
            p->values = values;
            plugin.setParameter(name, p);
        }
        plugin.setNotes(notes);
        target->clear();
        plugin.process(transport, target, {});
    }
    TransportState now() const { return TransportState(0.0f, 120.0f, appTime(), false); }

    std::map<std::string, std::vector<juce::var>> settings;
    Simpler plugin;
    std::shared_ptr<kestrava::lumaweave::Fbo> target = renderer().CreateFbo({1920, 1080});
};

void eightVoices(benchmark::State& state, const std::string& path)
{
    Sampler sampler(path);
    for (;;) {
        sampler.frame(sampler.now(), {});
        const auto engine = sampler.plugin.getEngine();
        if (engine && engine->isReady() && engine->loadProgress() == 100)
            break;
    }
    // Eight notes a little apart, each voice at its own frame and pitch.
    Simpler::NoteList notes;
    for (int v = 0; v < 8; ++v)
        notes.push_back(std::make_shared<Note>(56 + v, 100, TransportState(0.0f, 120.0f, appTime() - 0.1 * v, false)));
    sampler.frame(sampler.now(), notes);
    for (auto _ : state) {
        sampler.frame(sampler.now(), {});
        glFinish();
    }
}

void BM_SimplerEightVoicesH264(benchmark::State& state) { eightVoices(state, files().h264); }
void BM_SimplerEightVoicesHap(benchmark::State& state) { eightVoices(state, files().hap); }

} // namespace

BENCHMARK(BM_SimplerCacheFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegDecodeToBgra)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadFrame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplerEightVoicesH264)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimplerEightVoicesHap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
LW_BENCHMARK_MAIN()
