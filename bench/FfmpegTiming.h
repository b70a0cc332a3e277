#pragma once
// The ffmpeg command line as a reference in a benchmark: each iteration runs
// ffmpeg with "-benchmark" and takes the real time of its decoding loop
// ("rtime"), for benchmarks registered with UseManualTime().
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// `output` are the arguments after the input, e.g. "-pix_fmt bgra -f null -";
// `inputOptions` those before it, e.g. "-threads 2".
inline void timeFfmpeg(benchmark::State& state, const std::string& input, const std::string& output, int frames,
                       const std::string& inputOptions = "")
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -benchmark " + inputOptions + " -i " + input + " " + output + " 2>&1";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double rtime = -1.0;
        char line[512];
        while (pipe && fgets(line, sizeof line, pipe))
            if (const char* at = std::strstr(line, "rtime="))
                rtime = std::atof(at + 6);
        if (!pipe || pclose(pipe) != 0 || rtime < 0.0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(rtime);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
