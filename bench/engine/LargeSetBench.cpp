// Live sets of real size: 500 and 2,000 audio tracks, each holding 10 session
// clips that name real movie files and 5 devices of Live's own (no video)
// with 20 parameters each, 10 of the tracks playing a looping clip. Their
// frame, the application's own (the core object's update and draw at
// 1280x720 and the copy into the output view, waiting for the GPU), is
// compared with that of a set holding only the 10 playing tracks, all
// interleaved in one run: the stopped clips, silent tracks and plain devices
// should cost next to nothing. Also reported: the process's resident memory
// and threads while a large set plays, and, after the benchmarks, the time
// from the quit request to the end of the teardown (the core with its
// players, the media, the decoding pool).
// The core binds the live link's ports: run it in a network namespace of its
// own (unshare -rn) on a shared machine.
#include "bench/BenchMovies.h"
#include "bench/BenchRenderer.h"
#include "bench/GlCallCounter.h"
#include "bench/Interleaved.h"
#include "bench/ThreadCpu.h"
#include "engine/Lumaweave.h"
#include "foundation/Clock.h"
#include "media/AssetCache.h"
#include "platform/gl/EglHeadlessContext.h"
#include "platform/player/Shutdown.h"
#include "renderer/OpenGLRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

void fill(LiveState& state, int tracks)
{
    state.setMasterTrack(1);
    std::vector<int64_t> ids;
    for (int index = 0; index < tracks; ++index) {
        addTrack(state, index);
        ids.push_back(2 + index);
    }
    state.setTracks(ids);
}

// The set as the live link holds it, kept alive as a surface that keeps
// talking would, with the song playing at 120 BPM; the core draws whatever
// the link holds, and its frame is the output view's: update, draw, and the
// master copied into the view.
struct SetPlayer {
    explicit SetPlayer(int tracks)
    {
        // One core follows another; this guard keeps JUCE up between them.
        static auto* runtime = new juce::ScopedJuceInitialiser_GUI;
        (void)runtime;
        core = std::make_unique<Lumaweave>();
        core->setup();
        link().resetLiveState();
        state = link().getLiveState();
        fill(*state, tracks);
        state->playing = true;
        state->setTempo(120.0f, float(appTime()));
        state->setAppTimeAtBeat0(float(appTime()));
        link().setSurfaceVersion(link().getAppVersion());
        view = renderer().CreateFbo(kSize);
    }
    void frame()
    {
        link().markHeard(); // as each message of the surface does
        core->update();
        core->draw(kSize);
        core->drawMasterToFbo(view);
        glFinish();
    }
    // Loading, prerolling and the first pictures happen before any timing
    // (and a few frames at least, when a profiler slows every frame down).
    void warmUp()
    {
        const double begin = appTime();
        for (int frames = 0; frames < 10 || appTime() - begin < 2.0; ++frames)
            frame();
    }
    // The timed frames by a name of their own, so that a profiler can count
    // them apart from the warm-up (callgrind --toggle-collect='*timedFrame*').
    __attribute__((noinline)) void timedFrame() { frame(); }
    // Tracks holding a buffer after the last frame: the playing ones, if the
    // figures compare like with like.
    int tracksDrawn() const
    {
        int drawn = 0;
        for (const auto& track : state->tracks)
            drawn += core->getEngine().findTrackBuffer(track->id) != nullptr;
        return drawn;
    }
    static Connection& link() { return *LiveEngineBase::getConnection(); }

    std::unique_ptr<Lumaweave> core;
    std::shared_ptr<LiveState> state;
    std::shared_ptr<Fbo> view;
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

// A set of `tracks` tracks, 10 of them playing; built afresh for each
// repetition. Beside the CPU times, the frame loop's GL calls and uploads:
// counts that no load moves, which say whether two repetitions did the same
// work (an upload thread that fell behind leaves uploads to the frame loop).
void BM_TrackSet(benchmark::State& bench)
{
    renderer();
    moviePaths();
    const int tracks = int(bench.range(0));
    {
        SetPlayer set(tracks);
        set.warmUp();
        const GlCallCounter calls;
        const ThreadCpu cpu = ThreadCpu::now();
        for (auto _ : bench)
            set.timedFrame();
        ThreadCpu::now().reportSince(cpu, bench, int64_t(bench.iterations()));
        calls.counts().report(bench, int(bench.iterations()));
        bench.counters["uploads_loop"] = double(calls.counts().loopUploads) / double(bench.iterations());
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

// What quitting tears down once the frame loop has stopped: the core with its
// players, the media, and the decoding pool, which no later benchmark could
// then use.
void reportQuitTime()
{
    renderer();
    SetPlayer set(500);
    set.warmUp();
    const auto quit = std::chrono::steady_clock::now();
    set.core.reset();
    set.state.reset();
    assetCache.clear();
    platform::stopWorkers(std::chrono::milliseconds(500));
    std::printf("quit of the 500-track set (goal < 2 s): %.1f ms\n", millisecondsSince(quit));
}

} // namespace

// Own flag: --frames=N timed frames per repetition (200 unless given; a few
// are enough to count instructions under callgrind). The frame-loop CPU of a
// repetition moves by a fifth with where its uploads fell, whatever its
// length, so the program runs 9 repetitions unless told otherwise, and reads
// the median.
int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    int frames = 200;
    static const std::string framesFlag = "--frames=";
    bool repetitionsGiven = false;
    for (auto it = args.begin() + 1; it != args.end();) {
        const std::string arg = *it;
        repetitionsGiven = repetitionsGiven || arg.rfind("--benchmark_repetitions", 0) == 0;
        if (arg.rfind(framesFlag, 0) == 0) {
            frames = std::max(1, std::atoi(arg.c_str() + framesFlag.size()));
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    static char repetitions[] = "--benchmark_repetitions=9";
    if (!repetitionsGiven)
        args.insert(args.begin() + 1, repetitions);
    benchmark::RegisterBenchmark("BM_TrackSet", BM_TrackSet)
        ->Arg(kPlaying)
        ->Arg(500)
        ->Arg(2000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(frames);
    const int status = runInterleaved(int(args.size()), args.data(), playingAlone);
    if (status == 0)
        reportQuitTime();
    return status;
}
