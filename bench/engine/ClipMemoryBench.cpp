// Memory a playing clip holds: tracks each playing a looping 1080p H.264
// session clip (30 fps, B-frames) through their TrackPlayer, driven as the
// frame loop drives them (update, then the picture, 60 times a second, the
// transport running on the application clock). Every pool, queue and texture
// of a clip lives on the heap (FFmpeg's pictures, the conversion rows of
// uploads, and llvmpipe's textures), so the heap in use (mallinfo2), against
// the heap before any clip was played, measures them all: per clip, in MB and
// in pictures' worth (a 1080p BGRA picture, 8,294,400 bytes), its peak over
// the frames and its mean, and `goal_ratio`, the peak against the goal of 6
// pictures' worth, and of those the textures the upload threads made (each a
// picture's worth). Beside it the pictures each clip showed a second (the
// movie has 30): smaller pools must not starve playback. The heap left once
// the players are gone is `left_MB` (pools shared by all clips).
//
// After the runs a table says who holds it: each pool, queue and texture set
// counted where it is made (platform/memory/HeldMemory.h), per clip, at its
// own peak, on average, and at the frame where the heap peaked; the rest of
// the heap is FFmpeg's memory beside its pictures (motion tables, contexts,
// packets) and the driver's.
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/Interleaved.h"
#include "foundation/Clock.h"
#include "foundation/live/LiveState.h"
#include "media/AssetCache.h"
#include "media/TrackPlayer.h"
#include "platform/gl/EglHeadlessContext.h"
#include "platform/media/VideoDecoder.h"
#include "platform/memory/HeldMemory.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/UploadThreads.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;
using kestrava::lumaweave::OpenGLRenderer;
using platform::held::Holder;

constexpr int kSeconds = 4;
constexpr double kWarmUpSeconds = 1.5, kMeasuredSeconds = 3.0;
constexpr double kPicture = 1920.0 * 1080.0 * 4.0;
constexpr double kGoalPictures = 6.0;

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

// The rows of the table: each holder by itself, indented where it is part
// of the one above (`part`), then the rest of the heap.
struct Row {
    Holder holder;
    const char* name;
    bool part;
};
const Row kRows[] = {
    {Holder::DecoderPictures, "FFmpeg's decoded pictures (its pools)", false},
    {Holder::QueuedPictures, "queued in the player's output", true},
    {Holder::UploadingPictures, "waiting for or under upload", true},
    {Holder::ConversionRows, "BGRA conversion rows of uploads", false},
    {Holder::IdleConversionRows, "kept between uploads", true},
    {Holder::UploadTextures, "textures of the upload threads", false},
    {Holder::IdleUploadTextures, "idle, kept for refilling", true},
    {Holder::PoolTextures, "textures of the frame loop's pool", false},
    {Holder::IdlePoolTextures, "idle, kept for refilling", true},
    {Holder::HandedOutTextures, "of both, held by players and tracks", true},
    {Holder::ReaderPictures, "frame readers' BGRA pictures", false},
};
constexpr size_t kHolders = std::size(kRows);
constexpr size_t kTotal = kHolders, kRest = kHolders + 1, kFigures = kHolders + 2;

// Bytes and pieces each row holds now, against the baseline's.
using Sample = std::array<platform::held::Tally, kFigures>;

Sample heldNow()
{
    Sample now{};
    for (size_t i = 0; i < kHolders; ++i)
        now[i] = platform::held::now(kRows[i].holder);
    now[kTotal].bytes = int64_t(heapInUse());
    return now;
}

// The heap and the holders with the renderer and its upload thread running,
// before any clip has played: what every playing clip adds is measured
// against it.
const Sample& baseline()
{
    static const Sample before = [] {
        renderer().getTextureUploader();
        files();
        glFinish();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return heldNow();
    }();
    return before;
}

Sample heldSinceBaseline()
{
    Sample now = heldNow();
    for (size_t i = 0; i <= kTotal; ++i) {
        now[i].bytes -= baseline()[i].bytes;
        now[i].pieces -= baseline()[i].pieces;
    }
    int64_t counted = 0;
    for (size_t i = 0; i < kHolders; ++i)
        if (!kRows[i].part)
            counted += now[i].bytes;
    now[kRest].bytes = now[kTotal].bytes - counted;
    return now;
}

// One repetition's figures per row, per clip: bytes at the row's own peak,
// on average, at the frame where the heap peaked, and a second after the
// clips stopped; pieces likewise.
struct Figures {
    double peak = 0, mean = 0, atPeak = 0, left = 0;
    double piecesPeak = 0, piecesMean = 0;
};
using Repetition = std::array<Figures, kFigures>;
std::map<int, std::vector<Repetition>>& repetitions()
{
    static std::map<int, std::vector<Repetition>> all; // by clips
    return all;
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
    const double before = double(baseline()[kTotal].bytes);
    const int clips = int(bench.range(0));
    const auto uploads = std::static_pointer_cast<kestrava::lumaweave::UploadThreads>(renderer().getTextureUploader());
    double peak = 0, sum = 0, shown = 0, left = 0, textures = 0, texturesPeak = 0;
    int64_t samples = 0;
    Repetition held{};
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
                const Sample now = heldSinceBaseline();
                const double total = double(now[kTotal].bytes);
                for (size_t i = 0; i < kFigures; ++i) {
                    auto& f = held[i];
                    f.peak = std::max(f.peak, double(now[i].bytes));
                    f.mean += double(now[i].bytes);
                    f.piecesPeak = std::max(f.piecesPeak, double(now[i].pieces));
                    f.piecesMean += double(now[i].pieces);
                }
                if (total > peak)
                    for (size_t i = 0; i < kFigures; ++i)
                        held[i].atPeak = double(now[i].bytes);
                peak = std::max(peak, total);
                sum += total;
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
        left = std::max(left, double(heapInUse()) - before);
        const Sample after = heldSinceBaseline();
        for (size_t i = 0; i < kFigures; ++i)
            held[i].left = std::max(held[i].left, double(after[i].bytes));
    }
    for (auto& f : held) {
        for (double* v : {&f.peak, &f.atPeak, &f.left, &f.piecesPeak})
            *v /= clips;
        for (double* v : {&f.mean, &f.piecesMean})
            *v /= samples ? double(samples) * clips : 1.0;
    }
    repetitions()[clips].push_back(held);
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Pictures' worth per clip: the median over the repetitions, with the lowest
// and highest; pieces (pictures, textures, buffers) likewise, at the median.
void printHolders()
{
    for (const auto& [clips, runs] : repetitions()) {
        std::printf("\nWho holds a playing clip's memory, %d clip%s, per clip (pictures' worth: median over %zu "
                    "repetitions, lowest-highest; pieces at the median)\n",
                    clips, clips == 1 ? "" : "s", runs.size());
        std::printf("%-44s %18s %18s %18s %18s %8s %8s\n", "holder", "peak", "mean", "at the heap's peak",
                    "left after", "pcs peak", "pcs mean");
        for (size_t i = 0; i < kFigures; ++i) {
            const bool part = i < kHolders && kRows[i].part;
            const std::string name = i == kTotal  ? "heap in use (total)"
                                     : i == kRest ? "rest: FFmpeg beside its pictures, driver"
                                     : std::string(part ? "  " : "") + kRows[i].name;
            auto column = [&](double Figures::*figure) {
                std::vector<double> v;
                for (const auto& r : runs)
                    v.push_back(r[i].*figure / kPicture);
                char text[40];
                std::snprintf(text, sizeof text, "%5.2f (%5.2f-%5.2f)", median(v),
                              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
                return std::string(text);
            };
            auto pieces = [&](double Figures::*figure) {
                std::vector<double> v;
                for (const auto& r : runs)
                    v.push_back(r[i].*figure);
                return median(v);
            };
            const bool counted = i < kHolders;
            std::printf("%-44s %18s %18s %18s %18s", name.c_str(), column(&Figures::peak).c_str(),
                        column(&Figures::mean).c_str(), column(&Figures::atPeak).c_str(),
                        column(&Figures::left).c_str());
            if (counted)
                std::printf(" %8.2f %8.2f", pieces(&Figures::piecesPeak), pieces(&Figures::piecesMean));
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int status = runInterleaved(argc, argv);
    printHolders();
    return status;
}
