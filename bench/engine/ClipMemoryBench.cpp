// Memory a playing clip holds: tracks each playing a looping 1080p H.264
// session clip (30 fps, B-frames) through their TrackPlayer, driven as the
// frame loop drives them (update, then the picture, 60 times a second, the
// transport running on the application clock). Every pool, queue and texture
// of a clip lives on the heap (FFmpeg's pictures, the BGRA pictures waiting
// for upload, and llvmpipe's textures), so the heap in use (mallinfo2),
// against the heap before any clip was played, measures them all: per clip,
// in MB and in pictures' worth (a 1080p BGRA picture, 8,294,400 bytes), its
// peak over the frames and its mean, and `goal_ratio`, the peak against the
// goal of 5 pictures' worth, and of those the textures the upload threads
// made (each a picture's worth). Beside it the pictures each clip showed a second
// (the movie has 30): smaller pools must not starve playback. The heap left
// once the players are gone is `left_MB` (pools shared by all clips).
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/Interleaved.h"
#include "foundation/Clock.h"
#include "foundation/live/LiveState.h"
#include "media/AssetCache.h"
#include "media/TrackPlayer.h"
#include "platform/gl/EglHeadlessContext.h"
#include "platform/media/VideoDecoder.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/UploadThreads.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using kestrava::lumaweave::OpenGLRenderer;

constexpr int kSeconds = 4;
constexpr double kWarmUpSeconds = 1.5, kMeasuredSeconds = 3.0;
constexpr double kPicture = 1920.0 * 1080.0 * 4.0;
constexpr double kGoalPictures = 5.0;

size_t heapInUse()
{
    const auto heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

const BenchMovies& files()
{
    static BenchMovies made(30 * kSeconds);
    return made;
}

// The heap with the renderer and its upload thread running, before any clip
// has played: what every playing clip adds is measured against it.
size_t baseline()
{
    static const size_t heap = [] {
        renderer().getTextureUploader();
        files();
        glFinish();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return heapInUse();
    }();
    return heap;
}

// A track playing a looping clip, warped at the movie's own speed at 120 BPM;
// a copy of the movie per track, so that no two tracks share a decoder.
std::shared_ptr<Track> playingTrack(LiveState& state, int64_t id)
{
    const std::string path = files().folder + "/" + std::to_string(id) + ".mp4";
    std::filesystem::copy_file(files().h264, path, std::filesystem::copy_options::overwrite_existing);
    auto track = state.getOrCreateTrack(id);
    track->type = TrackType::Audio;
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
    return track;
}

// Argument: the playing clips.
void BM_MemoryPerPlayingClip(benchmark::State& bench)
{
    const size_t before = baseline();
    const int clips = int(bench.range(0));
    const auto uploads = std::static_pointer_cast<kestrava::lumaweave::UploadThreads>(renderer().getTextureUploader());
    double peak = 0, sum = 0, shown = 0, left = 0, textures = 0, texturesPeak = 0;
    int64_t samples = 0;
    for (auto _ : bench) {
        LiveState state;
        std::vector<std::shared_ptr<Track>> tracks;
        std::vector<std::unique_ptr<TrackPlayer>> players;
        std::vector<std::shared_ptr<kestrava::lumaweave::Texture>> pictures(static_cast<size_t>(clips));
        for (int i = 0; i < clips; ++i) {
            tracks.push_back(playingTrack(state, 2 + i));
            players.push_back(std::make_unique<TrackPlayer>());
        }
        const double start = appTime();
        double next = start;
        int changes = 0;
        for (double now = start; now - start < kWarmUpSeconds + kMeasuredSeconds; now = appTime()) {
            if (now < next)
                std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
            next = std::max(next, now) + 1.0 / 60.0;
            const double t = appTime();
            const TransportState transport(float((t - start) * 2.0), 120.0f, t, true);
            const bool measured = t - start >= kWarmUpSeconds;
            renderer().FlushTextureCache(); // as each frame starts
            platform::letIdleBgraRowsGo();
            for (size_t i = 0; i < players.size(); ++i) {
                players[i]->update(tracks[i], transport, 0.0f);
                auto picture = players[i]->texture();
                changes += measured && picture && picture != pictures[i];
                pictures[i] = std::move(picture);
            }
            glFinish();
            if (measured) {
                const double held = double(heapInUse()) - double(before);
                peak = std::max(peak, held);
                sum += held;
                const double made = uploads ? double(uploads->counts().textures) : 0.0;
                textures += made;
                texturesPeak = std::max(texturesPeak, made);
                ++samples;
            }
        }
        shown += double(changes) / kMeasuredSeconds / clips;
        pictures.clear();
        players.clear();
        assetCache.clear();
        // The players' sources close on the decoding pool, and idle textures go.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        renderer().FlushTextureCache();
        platform::letIdleBgraRowsGo();
        glFinish();
        left = std::max(left, double(heapInUse()) - double(before));
    }
    const double perClipPeak = peak / clips, perClipMean = samples ? sum / double(samples) / clips : 0.0;
    bench.counters["MB_per_clip_peak"] = perClipPeak / 1e6;
    bench.counters["MB_per_clip_mean"] = perClipMean / 1e6;
    bench.counters["pictures_per_clip_peak"] = perClipPeak / kPicture;
    bench.counters["pictures_per_clip_mean"] = perClipMean / kPicture;
    bench.counters["goal_ratio"] = perClipPeak / kPicture / kGoalPictures;
    bench.counters["textures_per_clip_mean"] = samples ? textures / double(samples) / clips : 0.0;
    bench.counters["textures_per_clip_peak"] = texturesPeak / clips;
    bench.counters["shown_per_second"] = shown / double(bench.iterations());
    bench.counters["left_MB"] = left / 1e6;
    bench.SetLabel(std::to_string(clips) + " x 1080p H.264 at 30 fps, 60 frames a second");
}

BENCHMARK(BM_MemoryPerPlayingClip)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

LW_BENCHMARK_MAIN()
