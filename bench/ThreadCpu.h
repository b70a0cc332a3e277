#pragma once
// CPU time of the process's threads by kind, read from /proc/self/task: the
// calling thread (the frame loop), llvmpipe's rasteriser threads (named
// "llvmpipe-N": the GPU's work on a software renderer), and all others
// (decoders, workers). Threads that end between two readings are not
// counted there, but are in `all`, the whole process's CPU time: the figure
// to compare, since work moved to another thread is not work saved. Linux
// only; read on the frame loop's thread.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

struct ThreadCpu {
    double loop = 0, rasteriser = 0, others = 0, all = 0; // seconds

    static ThreadCpu now()
    {
        ThreadCpu sum;
        timespec process{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
        sum.all = double(process.tv_sec) + double(process.tv_nsec) * 1e-9;
        const std::string self = std::to_string(gettid());
        DIR* tasks = opendir("/proc/self/task");
        while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string dir = std::string("/proc/self/task/") + entry->d_name;
            char name[64] = {};
            unsigned long long runNanoseconds = 0;
            if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f))
                    name[0] = 0;
                std::fclose(f);
            }
            // The first field: time on a CPU, in nanoseconds.
            if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
                if (std::fscanf(f, "%llu", &runNanoseconds) != 1)
                    runNanoseconds = 0;
                std::fclose(f);
            }
            const double seconds = double(runNanoseconds) * 1e-9;
            if (self == entry->d_name)
                sum.loop += seconds;
            else if (std::strncmp(name, "llvmpipe-", 9) == 0)
                sum.rasteriser += seconds;
            else
                sum.others += seconds;
        }
        if (tasks)
            closedir(tasks);
        return sum;
    }

    // Milliseconds per frame since `start`, as benchmark counters.
    void reportSince(const ThreadCpu& start, benchmark::State& state, int64_t frames) const
    {
        const double perFrame = 1000.0 / double(frames > 0 ? frames : 1);
        state.counters["cpu_ms_loop"] = (loop - start.loop) * perFrame;
        state.counters["cpu_ms_rasteriser"] = (rasteriser - start.rasteriser) * perFrame;
        state.counters["cpu_ms_others"] = (others - start.others) * perFrame;
        state.counters["cpu_ms_all"] = (all - start.all) * perFrame;
    }
};
