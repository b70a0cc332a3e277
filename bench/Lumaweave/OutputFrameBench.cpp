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
#include "bench/Interleaved.h"
#include "bench/engine/EightTrackSet.h"
#include "foundation/LiveEngineBase.h"
#include "tests/support/X11TestTools.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

namespace {

using kestrava::foundation::LiveEngineBase;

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
    LiveEngineBase::getPluginManager()->registerPlugin<bench_set::FillInstrument>("fill", 1);
    bench_set::fill(*connection->getLiveState());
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

LW_BENCHMARK_MAIN()
