// Frame cost of the video instruments at 1920x1080, next to a plain copy of a
// full-size picture into a full-size target (the cheapest pass a frame can
// have). Each frame clears the target as the compositor does, runs the
// instrument through its entry point and waits for the GPU. The sampler plays
// a 1080p Hap movie on the application clock, so each frame takes the player's
// newest frame: the compressed upload, the conversion pass and the copy.
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/Interleaved.h"
#include "foundation/Clock.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/CircleLine.h"
#include "plugins/Gradient.h"
#include "plugins/Squares.h"
#include "plugins/sampler/SimplerHap.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/Processors.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

const ivec2 size{1920, 1080};

TransportState now()
{
    const double t = kestrava::foundation::appTime();
    return TransportState(float(t * 2.0), 120.0f, t, true);
}

void set(kestrava::foundation::Plugin& plugin, const std::string& name, std::vector<juce::var> values)
{
    auto param = std::make_shared<DeviceParam>(juce::String(name));
    param->values = std::move(values);
    plugin.setParameter(juce::String(name), param);
}

void report(benchmark::State& state, const std::string& label)
{
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(label + ", 1920x1080");
}

void BM_CopyPass(benchmark::State& state)
{
    auto& gl = renderer();
    auto source = gl.CreateFbo(size);
    auto target = gl.CreateFbo(size);
    BlendProcessor blender;
    for (auto _ : state) {
        blender.copy(target, source->getTexture(), 1.0f);
        glFinish();
    }
    report(state, "plain copy");
}

void runInstrument(benchmark::State& state, Instrument& instrument, const std::vector<std::shared_ptr<Note>>& firstNotes)
{
    auto target = renderer().CreateFbo(size);
    instrument.setNotes(firstNotes);
    for (auto _ : state) {
        target->clear();
        instrument.process(now(), target, {});
        glFinish();
        instrument.setNotes({});
    }
}

// A held chord of 16 notes filling a 4 x 4 grid, fading in over a long
// opacity attack: 16 full-cell rectangles a frame, the whole picture.
void BM_Squares(benchmark::State& state)
{
    renderer();
    Squares squares;
    for (const auto& [name, value] : std::vector<std::pair<std::string, juce::var>>{
             {"rows", 4}, {"columns", 4}, {"opacityEnabled", 1}, {"attack", 1.0e6}})
        set(squares, name, {value});
    std::vector<std::shared_ptr<Note>> chord;
    for (int32_t n = 60; n < 76; ++n)
        chord.push_back(std::make_shared<Note>(n, 100, now()));
    runInstrument(state, squares, chord);
    report(state, "Squares, 16 held notes");
}

void BM_Gradient(benchmark::State& state)
{
    renderer();
    Gradient gradient;
    set(gradient, "color1r", {1.0});
    set(gradient, "color2b", {1.0});
    runInstrument(state, gradient, {});
    report(state, "Gradient, radial");
}

void BM_CircleLine(benchmark::State& state)
{
    renderer();
    CircleLine circle;
    runInstrument(state, circle, {});
    report(state, "CircleLine, defaults");
}

void BM_SimplerHap(benchmark::State& state)
{
    renderer();
    static BenchMovies movies(30 * 8);
    SimplerHap sampler;
    set(sampler, "range", {0, 100});
    auto target = renderer().CreateFbo(size);
    // Loading happens outside the timing.
    const double start = kestrava::foundation::appTime();
    while (!sampler.hasMovie()) {
        set(sampler, "path", {juce::String(movies.hap)});
        sampler.process(now(), target, {});
        if (kestrava::foundation::appTime() - start > 20.0)
            throw std::runtime_error("the Hap movie did not load");
    }
    // So are the note and the first decoded frames.
    sampler.setNotes({std::make_shared<Note>(60, 127, now())});
    const double noteTime = kestrava::foundation::appTime();
    while (kestrava::foundation::appTime() - noteTime < 0.5) {
        target->clear();
        sampler.process(now(), target, {});
        glFinish();
        sampler.setNotes({});
    }
    for (auto _ : state) {
        target->clear();
        sampler.process(now(), target, {});
        glFinish();
        sampler.setNotes({});
    }
    // A sampler that drew nothing would be timed for nothing.
    uint8_t centre[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<OpenGLFbo&>(*target).getId());
    glReadPixels(size.x / 2, size.y / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (centre[3] == 0)
        state.SkipWithError("the sampler drew nothing");
    report(state, "SimplerHap, 1080p Hap movie playing");
}

BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Squares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gradient)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CircleLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimplerHap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

LW_BENCHMARK_MAIN()
