// The cost of each built-in effect per 1920 x 1080 frame, as the compositor
// runs it (the track's 8-bit picture in, its other side out), against one
// plain copy pass on the same context. Each iteration times the effect and
// then a copy pass, each waited for, so a busy machine slows both alike and
// the ratio "x_copy" stays meaningful when the milliseconds do not.
//
//     build/bench/plugins/plugins_bench --benchmark_min_time=2 --benchmark_repetitions=3
#include "bench/Interleaved.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/Bend.h"
#include "plugins/Blur.h"
#include "plugins/Feedback.h"
#include "plugins/Mirror.h"
#include "plugins/Pixelate.h"
#include "plugins/Ray.h"
#include "plugins/Transform.h"
#include "plugins/Wavvy.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/Processors.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kestrava::lumaweave;
using Settings = std::vector<std::pair<std::string, juce::var>>;

void ensureRenderer()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new OpenGLRenderer();
    (void)context;
    (void)instance;
}

struct EffectCase {
    const char* name;
    std::function<std::shared_ptr<Effect>()> make;
    Settings settings;
};

template <typename EffectClass>
std::shared_ptr<Effect> make()
{
    return std::make_shared<EffectClass>();
}

// Settings that put each shader's costly parts to work.
const std::vector<EffectCase>& cases()
{
    static const std::vector<EffectCase> all = {
        {"bend", make<Bend>, {{"size", 0.5}, {"amount", 1}, {"turn", 2}, {"zoom", -0.5}, {"shape", 5}, {"ease", 2}}},
        {"mirror", make<Mirror>, {{"mirrorhorizontal", 1}, {"flipY", 1}}},
        {"pixelate", make<Pixelate>, {{"xamount", 30}, {"link", 1}}},
        {"pixelate interpolated", make<Pixelate>, {{"xamount", 30}, {"link", 1}, {"interpolate", 1}}},
        {"ray", make<Ray>, {{"hiPass", 1}, {"decay", 0.96}, {"fadeIn", 0.2}}},
        {"transform", make<Transform>,
         {{"scalex", 70}, {"scaley", 70}, {"rotation", 30}, {"wrapA", 1}, {"wrapB", 2}, {"wrapInterpolation", 0.5}}},
        {"wavvy", make<Wavvy>, {{"amount", 0.3}, {"scale", 0.4}, {"wrapA", 1}}},
        {"wavvy complex", make<Wavvy_2>, {{"amount", 0.3}, {"scale", 0.4}, {"wrapA", 1}, {"complex", 1}}},
        {"blur, 1 pair at a third", make<Blur>, {{"horiwidth", 2}, {"vertwidth", 2}}},
        {"blur, 3 pairs at a third", make<Blur>, {{"horiwidth", 2}, {"vertwidth", 2}, {"passes", 3}}},
        {"blur, 1 pair at full size", make<Blur>, {{"horiwidth", 2}, {"vertwidth", 2}, {"hiq", 1}}},
        {"feedback", make<Feedback>, {{"amount", 90}, {"gain", 50}, {"offsetx", 20}, {"offsety", 20}}},
    };
    return all;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_EffectFrame(benchmark::State& state)
{
    ensureRenderer();
    const EffectCase& c = cases()[size_t(state.range(0))];
    const int width = 1920, height = 1080;
    auto effect = c.make();
    for (const auto& [name, value] : c.settings) {
        auto param = std::make_shared<kestrava::foundation::live::DeviceParam>(name);
        param->values = {value};
        effect->setParameter(name, param);
    }
    DoubleBuffer track(width, height, "bench", false);
    auto copyTarget = Renderer::get()->CreateFbo({width, height});
    ShaderProcessor copy("pass.vert", "pass.frag");
    copy.setTexture("tex0", track.fromBuffer()->getTexture());
    const kestrava::foundation::live::TransportState transport(0.0f, 120.0f, 1.0, true);

    // Targets an effect makes for a new size (blur, feedback) are made once,
    // outside the measured frames.
    effect->process(transport, track.fromBuffer(), track.toBuffer(), {});
    copy.process(copyTarget);
    glFinish();

    double effectTotal = 0.0, copyTotal = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        effect->process(transport, track.fromBuffer(), track.toBuffer(), {});
        glFinish();
        const auto between = std::chrono::steady_clock::now();
        copy.process(copyTarget);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(seconds(start, between));
        effectTotal += seconds(start, between);
        copyTotal += seconds(between, end);
    }
    state.counters["copy_ms"] = benchmark::Counter(copyTotal * 1000.0 / double(state.iterations()));
    state.counters["x_copy"] = benchmark::Counter(copyTotal > 0.0 ? effectTotal / copyTotal : 0.0);
    state.SetLabel(c.name);
}

BENCHMARK(BM_EffectFrame)->DenseRange(0, int(cases().size()) - 1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

LW_BENCHMARK_MAIN()
