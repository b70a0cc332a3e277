// The cost of publishing the master picture to another program, per frame,
// beside the cost of composing that frame: the compositor benchmark's set
// (8 MIDI tracks with an instrument and brightness and contrast each) at
// 1920 x 1080, the master added to the output "Master" and published to a
// connected consumer (GStreamer's pipewiresrc into a fakesink) in a private
// PipeWire graph. Each frame waits for the GPU.
//
//   BM_ComposeFrame        LiveEngine::draw alone
//   BM_PublishMaster       addToMaster + publishAll with a consumer connected:
//                          the copy into the output's target, the read-back,
//                          the flip into the hand-over buffer and the hand-over
//                          (PipeWire's copy into the consumer's buffer runs on
//                          its own thread, outside this figure)
//   BM_PublishUnwatched    the same with nobody connected (no read-back)
#include "bench/Interleaved.h"
#include "bench/engine/EightTrackSet.h"
#include "engine/LiveEngine.h"
#include "media/VideoSyphonServer.h"
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/OpenGLRenderer.h"
#include "tests/support/PrivatePipeWire.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

const ivec2 size{1920, 1080};

struct Frame {
    Frame()
    {
        static auto* context = new platform::EglHeadlessContext();
        static auto* renderer = new OpenGLRenderer();
        (void)context;
        (void)renderer;
        bench_set::fill(state);
        LiveEngineBase::getPluginManager()->registerPlugin<bench_set::FillInstrument>("fill", 1);
        LiveEngineBase::getPluginManager()->update(transport, state);
        engine.setup();
        engine.draw(size, state, transport);
        glFinish();
    }
    std::shared_ptr<Fbo> master() const { return engine.findTrackBuffer(1)->toBuffer(); }

    LiveState state;
    LiveEngine engine;
    const TransportState transport{0.0f, 120.0f, 0.0, true};
};

Frame& frame()
{
    static auto* graph = new testing_support::PrivatePipeWire();
    (void)graph;
    static auto* instance = new Frame();
    return *instance;
}

void BM_ComposeFrame(benchmark::State& bench)
{
    Frame& f = frame();
    for (auto _ : bench) {
        f.engine.draw(size, f.state, f.transport);
        glFinish();
    }
}

void publishFrames(benchmark::State& bench, bool watched)
{
    Frame& f = frame();
    // The node is made once the graph has been seen: its name follows.
    std::shared_ptr<VideoSyphonServer> server;
    const auto named = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!server || server->getNodeName().empty()) && std::chrono::steady_clock::now() < named) {
        SyphonOutputRegistry::addToMaster(f.master(), 1.0f);
        SyphonOutputRegistry::publishAll();
        server = SyphonOutputRegistry::findServer("Master");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::unique_ptr<testing_support::ChildProcess> consumer;
    if (watched) {
        consumer = std::make_unique<testing_support::ChildProcess>(
            std::vector<std::string>{"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + server->getNodeName(),
                                     "!", "video/x-raw,format=BGRA", "!", "fakesink"});
        // Frames for a while, so the consumer is streaming before the timing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            SyphonOutputRegistry::addToMaster(f.master(), 1.0f);
            SyphonOutputRegistry::publishAll();
            glFinish();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (auto _ : bench) {
        SyphonOutputRegistry::addToMaster(f.master(), 1.0f);
        SyphonOutputRegistry::publishAll();
        glFinish();
    }
    bench.SetLabel(watched ? "consumer connected" : "nobody connected");
    consumer.reset();
    SyphonOutputRegistry::clear();
}

void BM_PublishMaster(benchmark::State& bench) { publishFrames(bench, true); }
void BM_PublishUnwatched(benchmark::State& bench) { publishFrames(bench, false); }

BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishMaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PublishUnwatched)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

LW_BENCHMARK_MAIN()
