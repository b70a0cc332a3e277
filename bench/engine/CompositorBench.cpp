// Composed frames per second: 8 MIDI tracks, each drawn by an instrument that
// fills its picture and processed by one effect (brightness and contrast),
// mixed additively into the master. Each frame waits for the GPU, so the
// driver can neither drop nor overlap the work.
#include "engine/LiveEngine.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/BrightnessContrast.h"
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

class FillInstrument : public Instrument {
public:
    juce::String getTypeName() const override { return "FillInstrument"; }
    bool setParameter(const juce::String&, const std::shared_ptr<DeviceParam>&) override { return false; }

protected:
    void render(NoteList, const TransportState&, std::shared_ptr<Fbo> output, const ImageMap&) override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*output).getId());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.1f, 0.05f, 0.02f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

OpenGLRenderer& renderer()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new OpenGLRenderer();
    (void)context;
    return *instance;
}

std::shared_ptr<Device> videoDevice(LiveState& state, int64_t id, DeviceRole role, const char* deviceClass, int32_t version)
{
    auto device = state.getOrCreateDevice(id);
    device->role = role;
    device->app = 1;
    device->isVideoDevice = true;
    device->isActive = true;
    device->deviceClass = deviceClass;
    device->version = version;
    return device;
}

void BM_ComposeFrame(benchmark::State& bench)
{
    renderer();
    const ivec2 size{int(bench.range(0)), int(bench.range(1))};
    constexpr int trackCount = 8;

    LiveState state;
    state.setMasterTrack(1);
    std::vector<int64_t> ids;
    for (int64_t id = 2; id < 2 + trackCount; ++id) {
        auto track = state.getOrCreateTrack(id);
        track->type = TrackType::Midi;
        track->outputRoutingType = 0;
        track->volume = 0.85f;
        videoDevice(state, id * 10, DeviceRole::Instrument, "fill", 1);
        auto effect = videoDevice(state, id * 10 + 1, DeviceRole::Effect, "brightnessContrast", 2);
        effect->getOrCreateParam("brightness")->values = {0.9};
        effect->getOrCreateParam("contrast")->values = {1.1};
        state.setChainDevices(*track->deviceChain, {id * 10, id * 10 + 1});
        ids.push_back(id);
    }
    state.setTracks(ids);

    LiveEngine engine;
    PluginManager& plugins = *kestrava::foundation::LiveEngineBase::getPluginManager();
    plugins.registerPlugin<FillInstrument>("fill", 1);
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
