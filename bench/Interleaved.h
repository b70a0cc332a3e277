#pragma once
// The main of every benchmark program. Unless the command line says
// otherwise, each benchmark runs 5 repetitions with the repetitions of all
// benchmarks interleaved at random, so that the shared machine's load falls
// on every side alike; a program's figures are read as ratios from one run.
//
// A benchmark compared with a reference names it: by default the reference
// is named as the benchmark with "_RawGL" after the function name
// (BM_ComposeFrame_RawGL/1920/1080 beside BM_ComposeFrame/1920/1080); a
// program may pass its own naming. After the usual console output, each
// pair's ratios (benchmark / reference) of median real time and of the
// counters below are printed, with their spread (the lowest and highest
// ratio of the k-th repetitions of each side), each repetition's real time
// against the reference's median with the worst of them, then the load
// average before and after the run.
//
// A program may also name benchmarks (a filter) to run again with and without
// Mesa's threaded GL dispatch (GlThreadRatio.h), `--glthread_rounds=N` rounds
// (3 unless given; 0 leaves it out), printed after the rest.
#include "bench/GlThreadRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class PairedRatioReporter : public benchmark::ConsoleReporter {
public:
    // The reference of a benchmark's name, or "" when it has none.
    using ReferenceOf = std::function<std::string(const std::string& name)>;

    static std::string rawGlReference(const std::string& name)
    {
        static const std::string mark = "_RawGL";
        if (name.find(mark) != std::string::npos)
            return "";
        const auto slash = name.find('/');
        return slash == std::string::npos ? name + mark : name.substr(0, slash) + mark + name.substr(slash);
    }

    explicit PairedRatioReporter(ReferenceOf reference = rawGlReference) : referenceOf(std::move(reference))
    {
        loadBefore = loadAverage();
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                auto& series = figures[run.benchmark_name()];
                series["real time"].push_back(run.GetAdjustedRealTime());
                for (const char* name : compared) {
                    const auto found = run.counters.find(name);
                    if (found != run.counters.end())
                        series[name].push_back(found->second.value);
                }
            }
    }

    void Finalize() override
    {
        char line[320];
        auto& out = GetOutputStream();
        bool header = false;
        for (const auto& [name, series] : figures) {
            const std::string reference = referenceOf(name);
            const auto other = figures.find(reference);
            if (reference.empty() || other == figures.end())
                continue;
            if (!header) {
                std::snprintf(line, sizeof line, "\n%-62s %-20s %10s %10s %7s  %s\n", "ratio to reference (medians)",
                              "figure", "this", "reference", "ratio", "spread over repetitions");
                out << line;
                header = true;
            }
            for (const auto& [figure, values] : series) {
                const auto theirs = other->second.find(figure);
                if (theirs == other->second.end())
                    continue;
                const double mine = median(values), ref = median(theirs->second);
                const auto [low, high] = spread(values, theirs->second);
                std::snprintf(line, sizeof line, "%-62s %-20s %10.3f %10.3f %7.3f  %.3f-%.3f (%zu vs %zu runs)\n",
                              name.c_str(), figure.c_str(), mine, ref, ref != 0 ? mine / ref : 0.0, low, high,
                              values.size(), theirs->second.size());
                out << line;
                if (figure == "real time")
                    out << eachRepetition(values, theirs->second);
            }
        }
        std::snprintf(line, sizeof line, "load average (1 min): %.2f before, %.2f after\n", loadBefore,
                      loadAverage());
        out << line;
        ConsoleReporter::Finalize();
    }

private:
    // The counters worth a ratio where a benchmark reports them.
    static constexpr const char* compared[] = {"cpu_ms_all",         "cpu_ms_loop",    "cpu_ms_draw",
                                               "upload_cpu_ms_loop", "cpu_s",          "cpu_ms_per_frame",
                                               "gl_calls",           "gl_calls_loop",  "cpu_ms_per_picture",
                                               "pictures_drawn",     "uploads_per_picture", "cpu_ms_rasteriser",
                                               "cpu_ms_others",      "slices_others",  "slices_rasteriser"};

    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        if (n == 0)
            return 0;
        return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }
    // The real time of every repetition against the reference's median: a
    // goal met at the median may still be missed by single repetitions.
    static std::string eachRepetition(const std::vector<double>& mine, const std::vector<double>& theirs)
    {
        const double ref = median(theirs);
        if (ref == 0 || mine.empty())
            return "";
        std::string text = std::string(63, ' ') + "each repetition / reference's median:";
        char ratio[32];
        double worst = 0;
        for (const double value : mine) {
            std::snprintf(ratio, sizeof ratio, " %.3f", value / ref);
            text += ratio;
            worst = std::max(worst, value / ref);
        }
        std::snprintf(ratio, sizeof ratio, "; worst %.3f\n", worst);
        return text + ratio;
    }
    // Lowest and highest ratio of the k-th repetitions of the two sides.
    static std::pair<double, double> spread(const std::vector<double>& mine, const std::vector<double>& theirs)
    {
        double low = 0, high = 0;
        bool first = true;
        for (size_t k = 0; k < std::min(mine.size(), theirs.size()); ++k) {
            if (theirs[k] == 0)
                continue;
            const double ratio = mine[k] / theirs[k];
            low = first ? ratio : std::min(low, ratio);
            high = first ? ratio : std::max(high, ratio);
            first = false;
        }
        return {low, high};
    }
    static double loadAverage()
    {
        double load[1] = {0};
        return getloadavg(load, 1) == 1 ? load[0] : -1.0;
    }

    ReferenceOf referenceOf;
    std::map<std::string, std::map<std::string, std::vector<double>>> figures; // benchmark, figure, per repetition
    double loadBefore;
};

// Runs the benchmarks the command line selects, interleaved by default.
inline int runInterleaved(int argc, char** argv,
                          PairedRatioReporter::ReferenceOf reference = PairedRatioReporter::rawGlReference,
                          const std::string& glThreadFilter = "")
{
    std::vector<char*> args(argv, argv + argc);
    int glThreadRounds = 3;
    static const std::string roundsFlag = "--glthread_rounds=";
    for (auto it = args.begin() + 1; it != args.end();)
        if (std::string(*it).rfind(roundsFlag, 0) == 0) {
            glThreadRounds = std::atoi(*it + roundsFlag.size());
            it = args.erase(it);
        } else {
            ++it;
        }
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=5";
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(), [&](const char* arg) { return std::strstr(arg, flag); });
    };
    if (!given("--benchmark_enable_random_interleaving"))
        args.insert(args.begin() + 1, interleave);
    if (!given("--benchmark_repetitions"))
        args.insert(args.begin() + 1, repetitions);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    PairedRatioReporter reporter(std::move(reference));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!glThreadFilter.empty())
        glthread_ratio::compare(glThreadFilter, glThreadRounds);
    benchmark::Shutdown();
    return 0;
}

#define LW_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char** argv) { return runInterleaved(argc, argv); }
