// The video sampler on a 1080p movie (60 frames at 30 fps, H.264 with
// B-frames, and Hap): how long its shared frame cache takes to hold the whole
// movie, handing frames over only within the 8 ms of each drawn frame (into
// the storage of frames let go of just before, and as a first fill that must
// make all its textures' storage anew), with where each fill waited, against
// `ffmpeg` decoding the same frames to BGRA in one run, both at 2 decoding
// threads and at each one's default (the reader: one per core the process may
// use; ffmpeg: one more), with the ratios printed last, and ffmpeg decoding
// alone (what no reader on FFmpeg's decoder can beat); what the cache's frames
// take in memory, also for a 600-frame region past the 2048 MB bound; and what
// a drawn frame costs with eight voices playing (1920 x 1080 target, waiting
// for the GPU), and with six samplers holding regions of a million frames.
// The cache is filled as the output view runs: one decoding step per drawn
// frame at 60 frames a second. CPU is of all the process's threads (or of
// ffmpeg's), ended ones included. The heap is set up as the application's
// (large blocks mapped on their own and returned when freed), so that new
// storage costs what it costs there.
#include "bench/BenchRenderer.h"
#include "bench/BenchMovies.h"
#include "bench/FfmpegTiming.h"
#include "bench/Interleaved.h"
#include "foundation/Clock.h"
#include "platform/desktop/LargeBlocks.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerEngine.h"
#include "plugins/sampler/SimplerTextureBuffer.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/UploadThreads.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using kestrava::foundation::appTime;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::OpenGLRenderer;

namespace {

constexpr int kFrames = 60;

const BenchMovies& files()
{
    static BenchMovies f(kFrames);
    return f;
}

std::shared_ptr<SimplerAsset> loadedAsset(const std::string& path)
{
    auto asset = std::make_shared<SimplerAsset>(path);
    while (!asset->isLoaded())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return asset;
}

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double childrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

kestrava::lumaweave::UploadThreads::Counts uploadCounts()
{
    const auto uploads =
        std::static_pointer_cast<kestrava::lumaweave::UploadThreads>(renderer().getTextureUploader());
    return uploads ? uploads->counts() : kestrava::lumaweave::UploadThreads::Counts{};
}

size_t heapInUse()
{
    const auto heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Drawn frames' decoding steps at 60 a second until the buffer holds all it
// keeps; the counters say how the steps went, and where the time between them
// went: what each step stopped for is what the fill waited for until the next.
double fill(SimplerTextureBuffer& buffer, benchmark::State* state)
{
    int drawnFrames = 0, overBudget = 0;
    double longestStep = 0.0;
    std::map<TextureLoader::Waiting, double> waited;
    double inSteps = 0.0;
    const double start = appTime();
    double nextFrame = start;
    SimplerTextureBuffer::EnsureAll();
    double stepEnd = appTime();
    auto waitingFor = buffer.WaitingFor();
    inSteps += stepEnd - start;
    while (buffer.HasMissingTextures()) {
        const double step = appTime();
        if (step < nextFrame)
            std::this_thread::sleep_for(std::chrono::duration<double>(nextFrame - step));
        nextFrame = std::max(nextFrame, step) + 1.0 / 60.0;
        const double begin = appTime();
        waited[waitingFor] += begin - stepEnd;
        SimplerTextureBuffer::EnsureAll();
        glFinish();
        stepEnd = appTime();
        waitingFor = buffer.WaitingFor();
        const double took = stepEnd - begin;
        inSteps += took;
        longestStep = std::max(longestStep, took);
        overBudget += took > 0.012;
        ++drawnFrames;
    }
    if (state) {
        state->counters["drawn_frames"] = drawnFrames;
        state->counters["steps_over_12ms"] = overBudget;
        state->counters["longest_step_ms"] = longestStep * 1000.0;
        using W = TextureLoader::Waiting;
        const auto add = [&](const char* name, double seconds) {
            state->counters[name] = state->counters[name].value + seconds * 1000.0;
        };
        add("in_steps_ms", inSteps);
        add("wait_reader_ms", waited[W::Reader]);
        add("wait_uploads_ms", waited[W::Uploads]);
        add("wait_frame_ms", waited[W::DrawnFrame]);
        add("wait_other_ms", waited[W::Nothing]);
    }
    return appTime() - start;
}

// Lets the storage of every texture let go of go: no sampler is left (no
// buffer lives at a drawn frame's step), so the upload threads keep none.
void letStorageGo()
{
    SimplerTextureBuffer::EnsureAll();
    const auto deadline = std::chrono::steady_clock::now() + 10 * kestrava::lumaweave::UploadThreads::idleLife;
    while (uploadCounts().textures > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Fills of the whole movie, each from the state `prepare` leaves; the
// counters say where a fill's time went (means over the fills).
void timeFills(benchmark::State& state, const std::function<void()>& prepare)
{
    renderer();
    SimplerTextureBuffer::readerThreads = int(state.range(0));
    const auto asset = loadedAsset(files().h264);
    // The process's first fill also pays for first uses (the reader's and
    // upload path's): done once, untimed, whichever benchmark comes first.
    static const bool warmedUp = [&] {
        const auto buffer = SimplerTextureBuffer::Get(asset);
        const auto held = buffer->Hold(0, kFrames);
        fill(*buffer, nullptr);
        return true;
    }();
    (void)warmedUp;
    double cpu = 0.0, made = 0.0, faults = 0.0, idleBefore = 0.0;
    for (auto _ : state) {
        prepare();
        idleBefore += double(uploadCounts().textures);
        const auto buffer = SimplerTextureBuffer::Get(asset);
        const auto held = buffer->Hold(0, kFrames);
        const double cpuBefore = processCpu();
        const uint64_t madeBefore = uploadCounts().made;
        const double faultsBefore = pageFaults();
        state.SetIterationTime(fill(*buffer, &state));
        cpu += processCpu() - cpuBefore;
        made += double(uploadCounts().made - madeBefore);
        faults += pageFaults() - faultsBefore;
    }
    const double fills = double(state.iterations());
    for (const char* name : {"in_steps_ms", "wait_reader_ms", "wait_uploads_ms", "wait_frame_ms", "wait_other_ms"})
        state.counters[name] = state.counters[name].value / fills;
    state.counters["cpu_s"] = cpu / fills;
    // Pages the process touched for the first time: memory new to it.
    state.counters["page_faults"] = faults / fills;
    // Textures whose storage was new, and idle storage the fill found: the
    // rest refilled storage an earlier fill let go of.
    state.counters["new_textures"] = made / fills;
    state.counters["idle_textures_before"] = idleBefore / fills;
    SimplerTextureBuffer::readerThreads = 0;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// A fill into the storage of frames let go of just before (a sampler that
// moves its region, or plays the file again): an untimed fill first, so that
// no fill depends on how long ago, or after which benchmark, the last one ran
// (the upload threads keep idle storage for a few seconds only, and the
// memory benchmark lets it all go). Argument: the reader's decoding threads,
// 0 for its default (one per core).
void BM_SimplerCacheFill(benchmark::State& state)
{
    bool refilled = false;
    timeFills(state, [&] {
        if (std::exchange(refilled, true))
            return;
        const auto buffer = SimplerTextureBuffer::Get(loadedAsset(files().h264));
        const auto held = buffer->Hold(0, kFrames);
        fill(*buffer, nullptr);
    });
}

// A first fill: no storage kept, every texture new (its pages faulted in as
// the driver clears it), as for a file no sampler held a moment before.
void BM_SimplerCacheFirstFill(benchmark::State& state) { timeFills(state, letStorageGo); }

// ffmpeg's own decoding loop ("rtime" of -benchmark), to BGRA as the cache
// keeps frames. Argument: its decoding threads, 0 for its default.
void BM_FfmpegDecodeToBgra(benchmark::State& state)
{
    const std::string threads = state.range(0) > 0 ? "-threads " + std::to_string(state.range(0)) : "";
    const double cpuBefore = childrenCpu();
    timeFfmpeg(state, files().h264, "-pix_fmt bgra -f null -", kFrames, threads);
    state.counters["cpu_s"] = (childrenCpu() - cpuBefore) / double(std::max<int64_t>(state.iterations(), 1));
}

// ffmpeg decoding alone (no conversion), against the reference above: what
// any reader using FFmpeg's decoder at those threads takes at least.
void BM_FfmpegDecodeOnly(benchmark::State& state)
{
    const std::string threads = state.range(0) > 0 ? "-threads " + std::to_string(state.range(0)) : "";
    timeFfmpeg(state, files().h264, "-f null -", kFrames, threads);
}

// The heap the cache's frames take: the 60 frames at full size, and a
// 600-frame region that needs more than the 2048 MB bound (kept smaller).
void BM_SimplerCacheMemory(benchmark::State& state)
{
    renderer();
    static BenchMovies long600(600);
    const int frames = int(state.range(0));
    const auto asset = loadedAsset(frames > kFrames ? long600.h264 : files().h264);
    for (auto _ : state) {
        // Storage earlier fills let go of is gone first, so that none is
        // freed while this one is measured.
        letStorageGo();
        const size_t before = heapInUse();
        const auto buffer = SimplerTextureBuffer::Get(asset);
        const auto held = buffer->Hold(0, frames);
        state.SetIterationTime(fill(*buffer, &state));
        // The next drawn frame lets the finished reader go, with its pictures.
        SimplerTextureBuffer::EnsureAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double grown = double(heapInUse() - std::min(before, heapInUse()));
        const ivec2 size = buffer->DecodeSize();
        const double kept = double(std::max<size_t>(buffer->DecodedCount(), 1));
        // The bound in MiB, as the cache counts it; a frame in MB (10^6 bytes).
        state.counters["kept_frames"] = double(buffer->DecodedCount());
        state.counters["kept_width"] = size.x;
        state.counters["kept_height"] = size.y;
        state.counters["heap_MiB"] = grown / double(1 << 20);
        state.counters["bound_MiB"] = double(SimplerTextureBuffer::memoryLimit >> 20);
        state.counters["MB_per_frame"] = grown / kept / 1e6;
        state.counters["MB_per_1080p_frame"] = grown / kept / (double(size.x) * size.y / (1920.0 * 1080.0)) / 1e6;
    }
}

// One decoded 1080p frame made a texture, as each step of the fill does.
void BM_UploadFrame1080p(benchmark::State& state)
{
    auto& gl = renderer();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4, 128);
    for (auto _ : state) {
        auto texture = gl.CreateTexture(kestrava::lumaweave::PixelFrame{pixels.data(), 1920, 1080, 1920 * 4});
        glFinish();
        benchmark::DoNotOptimize(texture);
    }
}

// A sampler as the plugin host runs it: every setting every frame.
struct Sampler {
    explicit Sampler(const std::string& path)
    {
        settings = {{"path", {juce::String(path)}}, {"region", {1, kFrames}}, {"voices", {8}},
                    {"playbackMode", {0}},      {"loop", {1}},                {"length", {100}},
                    {"looplength", {100}},      {"blending", {"Normal"}}};
    }
    void frame(const TransportState& transport, const Simpler::NoteList& notes)
    {
        SimplerTextureBuffer::EnsureAll();
        for (const auto& [name, values] : settings) {
            auto p = std::make_shared<DeviceParam>(juce::String(name));
            p->values = values;
            plugin.setParameter(name, p);
        }
        plugin.setNotes(notes);
        target->clear();
        plugin.process(transport, target, {});
    }
    TransportState now() const { return TransportState(0.0f, 120.0f, appTime(), false); }

    std::map<std::string, std::vector<juce::var>> settings;
    Simpler plugin;
    std::shared_ptr<kestrava::lumaweave::Fbo> target = renderer().CreateFbo({1920, 1080});
};

void eightVoices(benchmark::State& state, const std::string& path)
{
    Sampler sampler(path);
    for (;;) {
        sampler.frame(sampler.now(), {});
        const auto engine = sampler.plugin.getEngine();
        if (engine && engine->isReady() && engine->loadProgress() == 100)
            break;
    }
    // Eight notes a little apart, each voice at its own frame and pitch.
    Simpler::NoteList notes;
    for (int v = 0; v < 8; ++v)
        notes.push_back(std::make_shared<Note>(56 + v, 100, TransportState(0.0f, 120.0f, appTime() - 0.1 * v, false)));
    sampler.frame(sampler.now(), notes);
    for (auto _ : state) {
        sampler.frame(sampler.now(), {});
        glFinish();
    }
}

void BM_SimplerEightVoicesH264(benchmark::State& state) { eightVoices(state, files().h264); }
void BM_SimplerEightVoicesHap(benchmark::State& state) { eightVoices(state, files().hap); }

// Six samplers on a 1 x 1 movie of a million frames at 1000 fps, regions of a
// million and half a million frames, a note sounding in each: a drawn frame
// once the cache holds what it keeps. Against the same six on a 60-frame
// region of the same file: the ratio shows what the regions' length costs.
void sixMillionFrameSamplers(benchmark::State& state, int regionEnd)
{
    static const std::string path = [] {
        const std::string raw = files().folder + "/red.rgb", made = files().folder + "/onepx.mov";
        std::string frames(3 * 1000000, '\0');
        for (size_t i = 0; i < frames.size(); i += 3)
            frames[i] = char(254);
        std::ofstream(raw, std::ios::binary) << frames;
        BenchMovies::run("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 1x1 -r 1000 -i " + raw +
                         " -c:v copy " + made);
        return made;
    }();
    std::vector<std::unique_ptr<Sampler>> samplers;
    for (int i = 0; i < 6; ++i) {
        samplers.push_back(std::make_unique<Sampler>(path));
        samplers.back()->settings["region"] = {1, regionEnd == 0 ? (i % 2 ? 500000 : 1000000) : regionEnd};
        samplers.back()->settings["playbackMode"] = {1};
        // Small: the drawing is not what is measured.
        samplers.back()->target = renderer().CreateFbo({64, 48});
    }
    for (bool ready = false; !ready;) {
        ready = true;
        for (auto& s : samplers) {
            s->frame(s->now(), {});
            const auto engine = s->plugin.getEngine();
            ready = ready && engine && engine->isReady() && engine->loadProgress() == 100;
        }
    }
    for (auto& s : samplers)
        s->frame(s->now(), {std::make_shared<Note>(60, 100, s->now())});
    const double cpuBefore = processCpu();
    for (auto _ : state)
        for (auto& s : samplers) {
            s->frame(s->now(), {});
            glFinish();
        }
    state.counters["cpu_ms_per_frame"] = (processCpu() - cpuBefore) * 1000.0 / double(state.iterations());
}

void BM_SixSamplersMillionFrameRegions(benchmark::State& state) { sixMillionFrameSamplers(state, 0); }
void BM_SixSamplersShortRegions(benchmark::State& state) { sixMillionFrameSamplers(state, 60); }

} // namespace

BENCHMARK(BM_SimplerCacheFill)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimplerCacheFirstFill)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegDecodeToBgra)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegDecodeOnly)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimplerCacheMemory)->Arg(kFrames)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UploadFrame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplerEightVoicesH264)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimplerEightVoicesHap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SixSamplersMillionFrameRegions)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SixSamplersShortRegions)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The goals' ratios: the fill against ffmpeg at the same decoding threads
// (the argument), and the million-frame regions against the short ones;
// beside them, ffmpeg's decoding alone against the same reference.
int main(int argc, char** argv)
{
    platform::returnLargeBlocksWhenFreed();
    return runInterleaved(argc, argv, [](const std::string& name) -> std::string {
        const std::pair<std::string, std::string> pairs[] = {
            {"BM_SimplerCacheFill/", "BM_FfmpegDecodeToBgra/"},
            {"BM_SimplerCacheFirstFill/", "BM_FfmpegDecodeToBgra/"},
            {"BM_FfmpegDecodeOnly/", "BM_FfmpegDecodeToBgra/"},
            {"BM_SixSamplersMillionFrameRegions", "BM_SixSamplersShortRegions"},
        };
        for (const auto& [mine, reference] : pairs)
            if (name.rfind(mine, 0) == 0)
                return reference + name.substr(mine.size());
        return "";
    });
}
