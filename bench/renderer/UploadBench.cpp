// What the upload threads take to make 60 new 1080p textures and hold them,
// as a frame cache filling does: every texture is new storage, which the
// driver allocates and clears and the kernel faults in page by page, so the
// work is the memory's as much as the copy's. With one upload thread against
// the default number (ratio printed last), each iteration with threads of its
// own so that no idle texture of an earlier one is refilled. CPU is of all
// the process's threads.
#include "bench/BenchRenderer.h"
#include "bench/Interleaved.h"
#include "platform/gl/EglSharedContext.h"
#include "renderer/UploadThreads.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kestrava::lumaweave::PendingTexture;
using kestrava::lumaweave::PixelFrame;
using kestrava::lumaweave::Texture;
using kestrava::lumaweave::UploadThreads;

namespace {

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Argument: upload threads, 0 for the default.
void BM_SixtyNewTextures(benchmark::State& state)
{
    renderer();
    const auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(1920) * 1080 * 4, 100);
    const int threads = state.range(0) > 0 ? int(state.range(0)) : UploadThreads::defaultThreads();
    double cpu = 0.0;
    for (auto _ : state) {
        auto uploads = UploadThreads::start(platform::EglSharedContext::current(), threads);
        if (!uploads) {
            state.SkipWithError("no upload thread");
            return;
        }
        const double cpuBefore = processCpu();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<PendingTexture>> pending;
        for (int i = 0; i < 60; ++i)
            pending.push_back(uploads->submit(PixelFrame{pixels->data(), 1920, 1080, 1920 * 4}, pixels));
        std::vector<std::shared_ptr<Texture>> held;
        for (const auto& upload : pending) {
            while (!upload->isFinished())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            held.push_back(upload->take());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu += processCpu() - cpuBefore;
        held.clear();
        pending.clear();
        glFinish();
        uploads.reset();
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_SixtyNewTextures)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    return runInterleaved(argc, argv, [](const std::string& name) -> std::string {
        static const std::string threads = "BM_SixtyNewTextures/0/";
        return name.rfind(threads, 0) == 0 ? "BM_SixtyNewTextures/1/" + name.substr(threads.size()) : "";
    });
}
