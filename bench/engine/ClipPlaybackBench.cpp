// Frame cost of clip playback: 4 audio tracks, each playing a looping 1080p
// session clip (H.264, or Hap), drawn by the compositor at 1920x1080 with the
// transport running on the application clock. A frame covers the players'
// sync, the upload or Hap decode of each new picture, fitting it into the
// track buffer and the mix into the master; each waits for the GPU. Beside
// it the same frame written directly on FFmpeg and GL (RawGlClips.h); each
// reports the GL calls and the CPU time of its timed frames.
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/GlCallCounter.h"
#include "bench/Interleaved.h"
#include "bench/ThreadCpu.h"
#include "bench/engine/RawGlClips.h"
#include "engine/LiveEngine.h"
#include "foundation/Clock.h"
#include "media/AssetCache.h"
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/UploadThreads.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using namespace kestrava::lumaweave;

constexpr int kTracks = 4;
constexpr int kSeconds = 4;
// Loading, prerolling and the first pictures happen outside the timing, and
// the clips' first loop: a show plays them for minutes, and a decoder too slow
// for its movie on a busy machine takes more threads at its next key frame,
// here the loop's start.
constexpr double kWarmUpSeconds = kSeconds + 1.0;

const BenchMovies& files()
{
    static BenchMovies made(30 * kSeconds);
    return made;
}

// Hap frames cost so little that both sides draw faster than 30 fps: at 60 fps
// every drawn frame has a new picture on both, so they upload alike.
const BenchMovies& hapFiles()
{
    static BenchMovies made(60 * kSeconds, "1920x1080", 60);
    return made;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Each track loops its whole clip: warped at the movie's own speed at 120 BPM.
void addTrack(LiveState& state, int64_t id, const std::string& path)
{
    auto track = state.getOrCreateTrack(id);
    track->type = TrackType::Audio;
    track->outputRoutingType = 0;
    track->volume = 0.85f;
    auto slot = state.getOrCreateClipSlot(id * 10);
    state.setClipSlotClip(*slot, id * 10 + 1);
    auto clip = slot->clip;
    clip->filePath = path;
    clip->setWarping(true);
    const float beats = 2.0f * float(kSeconds);
    clip->setWarpMarkers(WarpMarkers({0.0f, 0.0f, float(kSeconds), beats}));
    clip->looping = true;
    clip->setLoopEnd(beats);
    clip->setEndTime(beats);
    clip->playingMode = ClipPlayingMode::Playing;
    state.setTrackClipSlots(*track, {slot->id});
}

// A copy per track, so that no two tracks share a decoder.
std::vector<std::string> trackFiles(bool hap)
{
    std::vector<std::string> paths;
    for (int64_t id = 2; id < 2 + kTracks; ++id) {
        const std::string path = files().folder + "/" + std::to_string(id) + (hap ? ".mov" : ".mp4");
        std::filesystem::copy_file(hap ? hapFiles().hap : files().h264, path,
                                   std::filesystem::copy_options::overwrite_existing);
        paths.push_back(path);
    }
    return paths;
}

// Plays `draw` for the warm-up, then times it; each frame waits for the GPU.
template <typename Draw>
void playFrames(benchmark::State& bench, Draw&& draw)
{
    const double start = appTime();
    while (appTime() - start < kWarmUpSeconds) {
        draw();
        glFinish();
    }
    // The message thread's own CPU time in the draw (not the wait for the
    // GPU's threads), per clip: what a clip costs the frame loop.
    double drawCpuSeconds = 0;
    // Pictures drawn: those the upload threads handed out, and those the frame
    // loop uploaded itself.
    const auto uploads = std::static_pointer_cast<UploadThreads>(renderer().getTextureUploader());
    const UploadThreads::Counts before = uploads ? uploads->counts() : UploadThreads::Counts{};
    const GlCallCounter calls;
    const ThreadCpu cpu = ThreadCpu::now();
    for (auto _ : bench) {
        const double cpu0 = threadCpuSeconds();
        draw();
        drawCpuSeconds += threadCpuSeconds() - cpu0;
        glFinish();
    }
    bench.counters["frames_per_second"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
    bench.counters["msg_thread_cpu_ms_per_clip"] = 1000.0 * drawCpuSeconds / double(bench.iterations()) / kTracks;
    // The same per frame, beside cpu_ms_loop, which also counts what the
    // frame's glFinish costs the loop.
    bench.counters["cpu_ms_draw"] = 1000.0 * drawCpuSeconds / double(bench.iterations());
    ThreadCpu::now().reportSince(cpu, bench, int64_t(bench.iterations()));
    calls.counts().report(bench, int(bench.iterations()));
    const UploadThreads::Counts after = uploads ? uploads->counts() : UploadThreads::Counts{};
    const double drawn = double(after.taken - before.taken + calls.counts().loopUploads);
    const double frames = double(bench.iterations());
    bench.counters["pictures_drawn"] = drawn / frames;
    // Of those, the pictures the frame loop uploaded itself (not ahead).
    bench.counters["uploads_loop"] = double(calls.counts().loopUploads) / frames;
    bench.counters["uploads_per_picture"] = drawn > 0 ? double(calls.counts().uploads) / drawn : 0.0;
    // Under load the two sides show different numbers of new pictures a
    // frame; per picture shown they do the same work.
    bench.counters["cpu_ms_per_picture"] = drawn > 0 ? double(bench.counters["cpu_ms_all"]) * frames / drawn : 0.0;
    // Where uploads beyond one per drawn picture come from: pictures uploaded
    // and never drawn (overtaken, or given up while under way), and takes
    // that left the upload to the frame loop.
    bench.counters["unused_uploads"] = double(after.unused - before.unused) / frames;
    bench.counters["takes_given_up"] = double(after.givenUp - before.givenUp) / frames;
    bench.counters["takes_taken_back"] = double(after.takenBack - before.takenBack) / frames;
}

void BM_FourTracksPlaying(benchmark::State& bench, bool hap)
{
    renderer();
    const ivec2 size{1920, 1080};
    LiveState state;
    state.setMasterTrack(1);
    std::vector<int64_t> ids;
    const auto paths = trackFiles(hap);
    for (int64_t id = 2; id < 2 + kTracks; ++id) {
        addTrack(state, id, paths[size_t(id - 2)]);
        ids.push_back(id);
    }
    state.setTracks(ids);

    LiveEngine engine;
    engine.setup();
    const double start = appTime();
    auto transport = [start] {
        const double now = appTime();
        return TransportState(float((now - start) * 2.0), 120.0f, now, true);
    };
    playFrames(bench, [&] { engine.draw(size, state, transport()); });
    bench.SetLabel(std::string("4 tracks, 1080p ") + (hap ? "Hap" : "H.264") + " clips, 1920x1080");
    assetCache.clear();
}

void BM_FourTracksPlaying_RawGL(benchmark::State& bench, bool hap)
{
    renderer();
    RawGlClips clips(1920, 1080, trackFiles(hap));
    playFrames(bench, [&] { clips.draw(); });
    bench.SetLabel("raw GL, same passes and uploads");
}

BENCHMARK_CAPTURE(BM_FourTracksPlaying, H264, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FourTracksPlaying, Hap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FourTracksPlaying_RawGL, H264, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FourTracksPlaying_RawGL, Hap, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return runInterleaved(argc, argv, PairedRatioReporter::rawGlReference, "^BM_FourTracksPlaying/");
}
