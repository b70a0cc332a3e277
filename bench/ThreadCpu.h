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
    // Per kind of thread: time on a CPU and time runnable but waiting for
    // one (seconds), and the times put on a CPU: a thread woken often takes
    // cores from the others in small pieces.
    struct Kind {
        double run = 0, wait = 0, slices = 0;
    };
    Kind loop, rasteriser, others;
    double all = 0; // seconds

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
            unsigned long long runNanoseconds = 0, waitNanoseconds = 0, slices = 0;
            if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f))
                    name[0] = 0;
                std::fclose(f);
            }
            if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
                if (std::fscanf(f, "%llu %llu %llu", &runNanoseconds, &waitNanoseconds, &slices) != 3)
                    runNanoseconds = waitNanoseconds = slices = 0;
                std::fclose(f);
            }
            Kind& kind = self == entry->d_name                        ? sum.loop
                         : std::strncmp(name, "llvmpipe-", 9) == 0 ? sum.rasteriser
                                                                     : sum.others;
            kind.run += double(runNanoseconds) * 1e-9;
            kind.wait += double(waitNanoseconds) * 1e-9;
            kind.slices += double(slices);
        }
        if (tasks)
            closedir(tasks);
        return sum;
    }

    // Per frame since `start`, as benchmark counters: CPU and waiting
    // milliseconds, and times put on a CPU.
    void reportSince(const ThreadCpu& start, benchmark::State& state, int64_t frames) const
    {
        const double perFrame = 1.0 / double(frames > 0 ? frames : 1);
        const auto report = [&](const char* name, const Kind& now, const Kind& then) {
            const std::string suffix = name;
            state.counters["cpu_ms_" + suffix] = (now.run - then.run) * 1000.0 * perFrame;
            state.counters["wait_ms_" + suffix] = (now.wait - then.wait) * 1000.0 * perFrame;
            state.counters["slices_" + suffix] = (now.slices - then.slices) * perFrame;
        };
        report("loop", loop, start.loop);
        report("rasteriser", rasteriser, start.rasteriser);
        report("others", others, start.others);
        state.counters["cpu_ms_all"] = (all - start.all) * 1000.0 * perFrame;
    }
};
