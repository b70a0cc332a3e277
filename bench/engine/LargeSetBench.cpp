// Live sets of real size: 500 and 2,000 audio tracks, each holding 10 session
// clips that name real movie files and 5 devices of Live's own (no video)
// with 20 parameters each, 10 of the tracks playing a looping clip. Their
// frame (the core's sweep of the set's cache entries, the plugin host's pass
// and the compositor's draw at 1280x720, waiting for the GPU) is compared
// with that of a set holding only the 10 playing tracks, all interleaved in
// one run: the stopped clips, silent
// tracks and plain devices should cost next to nothing. Also reported: the
// process's resident memory and threads while a large set plays, and, after
// the benchmarks, the time from the quit request to the end of the teardown
// (the compositor with its players, the media, the decoding pool).
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/Interleaved.h"
#include "bench/ThreadCpu.h"
#include "engine/LiveEngine.h"
#include "foundation/Clock.h"
#include "foundation/StickyWeakPointer.h"
#include "media/AssetCache.h"
#include "platform/gl/EglHeadlessContext.h"
#include "platform/player/Shutdown.h"
#include "renderer/OpenGLRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

constexpr int kPlaying = 10, kClipsEach = 10, kDevicesEach = 5, kParamsEach = 20;
constexpr int kSeconds = 4;
const ivec2 kSize{1280, 720};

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

// One frame as the core draws it, its update step's sweep included: the set's
// objects are in the registry of cache entries that the sweep walks.
struct SetPlayer {
    explicit SetPlayer(int tracks) : state(makeSet(tracks)), engine(std::make_unique<LiveEngine>()) { engine->setup(); }
    void frame()
    {
        const double now = appTime();
        StickyWeakPointerBase::updateAll(now);
        const TransportState transport(float((now - start) * 2.0), 120.0f, now, true);
        LiveEngineBase::getPluginManager()->update(transport, *state);
        engine->draw(kSize, *state, transport);
        glFinish();
    }
    // Loading, prerolling and the first pictures happen before any timing.
    void warmUp()
    {
        const double begin = appTime();
        while (appTime() - begin < 2.0)
            frame();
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

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A set of `tracks` tracks, 10 of them playing; built afresh for each repetition.
void BM_TrackSet(benchmark::State& bench)
{
    renderer();
    moviePaths();
    const int tracks = int(bench.range(0));
    {
        SetPlayer set(tracks);
        set.warmUp();
        const ThreadCpu cpu = ThreadCpu::now();
        for (auto _ : bench)
            set.frame();
        ThreadCpu::now().reportSince(cpu, bench, int64_t(bench.iterations()));
        bench.counters["tracks_drawn"] = set.tracksDrawn();
        bench.counters["resident_MB"] = procStatus("VmRSS") / 1024.0;
        bench.counters["threads"] = procStatus("Threads");
    }
    assetCache.clear();
    bench.SetLabel(std::to_string(tracks) + " audio tracks, " + std::to_string(tracks * kClipsEach) + " clips, " +
                   std::to_string(tracks * kDevicesEach) + " devices, 10 playing; 1280x720");
}

// Each large set against the playing tracks alone.
std::string playingAlone(const std::string& name)
{
    static const std::string family = "BM_TrackSet/";
    const auto end = name.find('/', family.size());
    if (name.rfind(family, 0) != 0 || end == std::string::npos)
        return "";
    const std::string tracks = name.substr(family.size(), end - family.size());
    return tracks == std::to_string(kPlaying) ? "" : family + std::to_string(kPlaying) + name.substr(end);
}

// What quitting tears down once the frame loop has stopped: the compositor
// with its players, the media, and the decoding pool, which no later
// benchmark could then use.
void reportQuitTime()
{
    renderer();
    SetPlayer set(500);
    set.warmUp();
    const auto quit = std::chrono::steady_clock::now();
    set.engine.reset();
    set.state.reset();
    assetCache.clear();
    platform::stopWorkers(std::chrono::milliseconds(500));
    std::printf("quit of the 500-track set (goal < 2 s): %.1f ms\n", millisecondsSince(quit));
}

BENCHMARK(BM_TrackSet)->Arg(kPlaying)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    const int status = runInterleaved(argc, argv, playingAlone);
    if (status == 0)
        reportQuitTime();
    return status;
}
