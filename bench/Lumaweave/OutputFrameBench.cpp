// Frame time of the running application's output window at 1280 x 720: the
// whole frame of the output view (the core's update, the compositor's draw,
// the master fitted into the view's target, the blit to the window and the
// swap) with the set of the compositor benchmark: 8 MIDI tracks, each drawn
// by an instrument that fills its picture and processed by brightness and
// contrast, mixed into the master. Each frame waits for the GPU.
//
// Needs an X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/Lumaweave/app_bench
#include "Lumaweave/LumaweaveDelegate.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "foundation/LiveEngineBase.h"
#include "plugins/VideoPlugin.h"
#include "renderer/OpenGLFbo.h"
#include "tests/support/X11TestTools.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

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

void fillSet(LiveState& state)
{
    state.setMasterTrack(1);
    std::vector<int64_t> ids;
    for (int64_t id = 2; id < 10; ++id) {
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
}

// The application, started once for every run of the benchmark and kept
// until exit.
LumaweaveOpenGLView* startApplication()
{
    // Settings of a fresh machine, in a folder of this run.
    const auto home = juce::File::createTempFile("home");
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Outside a JUCEApplication nothing else keeps Xlib from ending the process on an X error.
    x11_test::tolerateXErrors();
    new juce::ScopedJuceInitialiser_GUI();
    auto* delegate = new LumaweaveDelegate(platform::UserDefaults::standard(), juce::File(LUMAWEAVE_RESOURCES_SOURCE));
    delegate->applicationDidFinishLaunching();
    auto& view = delegate->getMainWindowController()->getWindow()->getView();
    for (int i = 0; i < 200 && !view.hasContext(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    if (!view.hasContext())
        return nullptr;

    auto* connection = LiveEngineBase::getConnection();
    LiveEngineBase::getPluginManager()->registerPlugin<FillInstrument>("fill", 1);
    fillSet(*connection->getLiveState());
    connection->setSurfaceVersion(connection->getAppVersion());
    return &view;
}

void BM_OutputWindowFrame(benchmark::State& bench)
{
    static LumaweaveOpenGLView* view = startApplication();
    if (view == nullptr || view->getWidth() != 1280 || view->getHeight() != 720) {
        bench.SkipWithError("no 1280 x 720 output view (is there an X display?)");
        return;
    }
    auto frame = [] {
        // Live stays heard, as while its surface reports every second.
        LiveEngineBase::getConnection()->markHeard();
        view->frame();
        glFinish();
    };
    frame(); // buffers and plugins made outside the timing
    frame();
    for (auto _ : bench)
        frame();
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
    bench.SetLabel("1280x720 window, 8 tracks, 1 effect each");
}

BENCHMARK(BM_OutputWindowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
