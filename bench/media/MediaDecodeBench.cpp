// Decoding throughput of the media layer against FFmpeg's own command line on
// the same 1080p files: H.264 decoded to pictures (as decoded, and converted
// to BGRA), and Hap read to GPU-ready planes. `ffmpeg -benchmark -f null`
// reports the real time of its decoding loop alone, without process start
// and probing, and the layer's runs are timed the same way.
#include "bench/BenchMovies.h"
#include "bench/FfmpegTiming.h"
#include "bench/Interleaved.h"
#include "platform/hap/HapFrameReader.h"
#include "platform/media/Composition.h"
#include "platform/media/VideoDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr int kFrames = 120;

const BenchMovies& files()
{
    static BenchMovies f(kFrames);
    return f;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void layerDecode(benchmark::State& state, const std::string& path, platform::VideoDecoder::Output output)
{
    for (auto _ : state) {
        platform::VideoDecoder decoder(path, output);
        if (!decoder.isOpen()) {
            state.SkipWithError(decoder.error().c_str());
            return;
        }
        platform::VideoFrame frame;
        int frames = 0;
        const auto start = std::chrono::steady_clock::now();
        while (decoder.nextFrame(frame))
            ++frames;
        state.SetIterationTime(seconds(start));
        if (frames != kFrames)
            state.SkipWithError("wrong frame count");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void ffmpegNull(benchmark::State& state, const std::string& path) { timeFfmpeg(state, path, "-f null -", kFrames); }

void BM_LayerH264(benchmark::State& state) { layerDecode(state, files().h264, platform::VideoDecoder::Output::Native); }
void BM_LayerH264ToBgra(benchmark::State& state) { layerDecode(state, files().h264, platform::VideoDecoder::Output::Bgra); }
void BM_FfmpegNullH264(benchmark::State& state) { ffmpegNull(state, files().h264); }

void BM_LayerHapPlanes(benchmark::State& state)
{
    for (auto _ : state) {
        platform::hap::HapFrameReader reader(files().hap, 16384);
        platform::hap::Frame frame;
        platform::MediaTime time;
        std::string error;
        int frames = 0;
        const auto start = std::chrono::steady_clock::now();
        while (reader.next(frame, time, error) == platform::hap::HapFrameReader::Result::Frame)
            ++frames;
        state.SetIterationTime(seconds(start));
        if (frames != kFrames)
            state.SkipWithError("wrong frame count");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
// FFmpeg's decoder also expands the texture blocks to RGBA on the CPU, work
// that the layer leaves to the GPU.
void BM_LayerHapToRgbaWithFfmpegDecoder(benchmark::State& state) { layerDecode(state, files().hap, platform::VideoDecoder::Output::Native); }
void BM_FfmpegNullHap(benchmark::State& state) { ffmpegNull(state, files().hap); }

// What a composition time shows, in a timeline of many segments (a looping
// clip repeated a thousand times, or a long arrangement).
void BM_CompositionLookUp(benchmark::State& state)
{
    platform::Composition composition;
    const auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{"movie", -1, platform::MediaTime::make(10, 1)});
    platform::MediaTime at = platform::MediaTime::zero();
    for (int64_t i = 0; i < state.range(0); ++i) {
        composition.insertTimeRange({platform::MediaTime::make(1, 1), platform::MediaTime::make(2, 1)}, source, at);
        at = at + platform::MediaTime::make(2, 1);
    }
    int64_t step = 0;
    platform::MediaTime shown;
    for (auto _ : state) {
        const auto t = platform::MediaTime::make((step * 7919) % (state.range(0) * 2000), 1000);
        benchmark::DoNotOptimize(composition.segmentAt(t, &shown));
        ++step;
    }
}

} // namespace

BENCHMARK(BM_CompositionLookUp)->Arg(1001)->Arg(100000);
BENCHMARK(BM_LayerH264)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LayerH264ToBgra)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegNullH264)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LayerHapPlanes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LayerHapToRgbaWithFfmpegDecoder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FfmpegNullHap)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

LW_BENCHMARK_MAIN()
