// A Live set of real size: 500 audio tracks holding 5,000 session clips that
// name real movie files, 2,500 devices of Live's own (no video) with 50,000
// parameters, and 10 of the tracks playing a looping clip. Its frame (the
// plugin host's pass and the compositor's draw at 1280x720, waiting for the
// GPU) is compared with that of a set holding only the 10 playing tracks: the
// stopped clips, silent tracks and plain devices should cost next to nothing.
// Also reported: the process's resident memory and threads while the large
// set plays, and the time from the quit request to the end of the teardown
// (the compositor with its players, the media, the decoding pool).
#include "bench/BenchMovies.h"
#include "engine/LiveEngine.h"
#include "foundation/Clock.h"
#include "media/AssetCache.h"
#include "platform/gl/EglHeadlessContext.h"
#include "platform/player/Shutdown.h"
#include "renderer/OpenGLRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

constexpr int kTracks = 500, kPlaying = 10, kClipsEach = 10, kDevicesEach = 5, kParamsEach = 20;
constexpr int kSeconds = 4;
const ivec2 kSize{1280, 720};

OpenGLRenderer& renderer()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new OpenGLRenderer();
    (void)context;
    return *instance;
}

// A few small movies; the set's clips name them over and over.
const std::vector<std::string>& moviePaths()
{
    static BenchMovies made(30 * kSeconds, "640x360");
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> copies;
        for (int i = 0; i < 5; ++i) {
            copies.push_back(made.folder + "/clip" + std::to_string(i) + ".mp4");
            BenchMovies::run("cp " + made.h264 + " " + copies.back());
        }
        return copies;
    }();
    return paths;
}

// Track `index` (0-based) of the large set; the first kPlaying tracks play
// their first clip, warped at the movie's own speed at 120 BPM and looped.
void addTrack(LiveState& state, int index)
{
    const int64_t id = 2 + index;
    auto track = state.getOrCreateTrack(id);
    track->type = TrackType::Audio;
    track->outputRoutingType = 0;
    track->volume = 0.85f;
    const bool playing = index < kPlaying;
    track->playingSlotIndex = playing ? 0 : -1;
    std::vector<int64_t> slots;
    for (int k = 0; k < kClipsEach; ++k) {
        const int64_t slotId = id * 100 + k;
        auto slot = state.getOrCreateClipSlot(slotId);
        state.setClipSlotClip(*slot, slotId);
        auto clip = slot->clip;
        clip->filePath = moviePaths()[size_t(index + k) % moviePaths().size()];
        const float beats = 2.0f * float(kSeconds);
        clip->setWarping(true);
        clip->setWarpMarkers(WarpMarkers({0.0f, 0.0f, float(kSeconds), beats}));
        clip->looping = true;
        clip->setLoopEnd(beats);
        clip->setEndTime(beats);
        clip->playingMode = playing && k == 0 ? ClipPlayingMode::Playing : ClipPlayingMode::Stopped;
        slots.push_back(slotId);
    }
    state.setTrackClipSlots(*track, slots);
    std::vector<int64_t> devices;
    for (int d = 0; d < kDevicesEach; ++d) {
        const int64_t deviceId = id * 1000 + d;
        auto device = state.getOrCreateDevice(deviceId);
        device->role = DeviceRole::Effect;
        device->isActive = true;
        for (int p = 0; p < kParamsEach; ++p)
            device->getOrCreateParam("param " + juce::String(p))->values = {0.5};
        devices.push_back(deviceId);
    }
    state.setChainDevices(*track->deviceChain, devices);
}

std::unique_ptr<LiveState> makeSet(int tracks)
{
    auto state = std::make_unique<LiveState>();
    state->setMasterTrack(1);
    std::vector<int64_t> ids;
    for (int index = 0; index < tracks; ++index) {
        addTrack(*state, index);
        ids.push_back(2 + index);
    }
    state->setTracks(ids);
    return state;
}

// One frame as the core draws it.
struct SetPlayer {
    explicit SetPlayer(int tracks) : state(makeSet(tracks)), engine(std::make_unique<LiveEngine>()) { engine->setup(); }
    void frame()
    {
        const double now = appTime();
        const TransportState transport(float((now - start) * 2.0), 120.0f, now, true);
        LiveEngineBase::getPluginManager()->update(transport, *state);
        engine->draw(kSize, *state, transport);
        glFinish();
    }
    // Loading, prerolling and the first pictures happen before any timing.
    void warmUp()
    {
        while (appTime() - start < 2.0)
            frame();
    }
    // Mean wall time and main-thread CPU time of `frames` frames.
    std::pair<double, double> meanFrameSeconds(int frames)
    {
        const double begin = appTime(), cpuBegin = threadCpuSeconds();
        for (int i = 0; i < frames; ++i)
            frame();
        return {(appTime() - begin) / frames, (threadCpuSeconds() - cpuBegin) / frames};
    }
    // Tracks holding a buffer after the last frame: the playing ones, if the
    // figures compare like with like.
    int tracksDrawn() const
    {
        int drawn = 0;
        for (const auto& track : state->tracks)
            drawn += engine->findTrackBuffer(track->id) != nullptr;
        return drawn;
    }
    static double threadCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    std::unique_ptr<LiveState> state;
    std::unique_ptr<LiveEngine> engine;
    double start = appTime();
};

double procStatus(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    return -1.0;
}

// Mean frame times (wall, main-thread CPU) of the set of the playing tracks
// alone, played afresh.
std::pair<double, double> smallSetFrameSeconds()
{
    SetPlayer only(kPlaying);
    only.warmUp();
    const auto mean = only.meanFrameSeconds(200);
    only.engine.reset();
    assetCache.clear();
    return mean;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FiveHundredTrackSet(benchmark::State& bench)
{
    renderer();
    moviePaths();
    // The small set before and after the large one: the machine's load drifts.
    const auto smallBefore = smallSetFrameSeconds();

    SetPlayer large(kTracks);
    large.warmUp();
    const double begin = appTime(), cpuBegin = SetPlayer::threadCpuSeconds();
    for (auto _ : bench)
        large.frame();
    const double largeMean = (appTime() - begin) / double(bench.iterations());
    const double largeCpu = (SetPlayer::threadCpuSeconds() - cpuBegin) / double(bench.iterations());
    bench.counters["tracks_drawn"] = large.tracksDrawn();
    bench.counters["resident_MB"] = procStatus("VmRSS") / 1024.0;
    bench.counters["threads"] = procStatus("Threads");

    // What quitting tears down once the frame loop has stopped: the
    // compositor with its players, the media, and (at the end) the workers.
    auto quit = std::chrono::steady_clock::now();
    large.engine.reset();
    large.state.reset();
    assetCache.clear();
    double quitMs = millisecondsSince(quit);

    const auto smallAfter = smallSetFrameSeconds();
    const double small = (smallBefore.first + smallAfter.first) / 2.0;
    const double smallCpu = (smallBefore.second + smallAfter.second) / 2.0;
    quit = std::chrono::steady_clock::now();
    platform::stopWorkers(std::chrono::milliseconds(500));
    quitMs += millisecondsSince(quit);

    bench.counters["small_set_ms"] = small * 1000.0;
    bench.counters["large_set_ms"] = largeMean * 1000.0;
    bench.counters["ratio"] = largeMean / small;
    // The main thread's own work (walks of the set, plugin host, GL calls),
    // less moved by other processes than the wall time.
    bench.counters["cpu_ratio"] = largeCpu / smallCpu;
    bench.counters["quit_ms"] = quitMs;
    bench.SetLabel("500 audio tracks, 5,000 clips, 2,500 devices, 50,000 parameters, 10 playing; 1280x720");
}

// Once per process: the teardown at its end stops the decoding pool. Run the
// program again for more samples.
BENCHMARK(BM_FiveHundredTrackSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300)->Repetitions(1);

} // namespace

BENCHMARK_MAIN();
