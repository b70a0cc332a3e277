#pragma once
// For benchmark programs that compare engine benchmarks with raw GL references
// in the same run. A reference is named as its engine benchmark with "_RawGL"
// after the function name (BM_ComposeFrame_RawGL/1920/1080 beside
// BM_ComposeFrame/1920/1080). After the usual console output, each pair's
// median real time over its repetitions and their ratio (engine / raw GL) are
// printed (with the uploads per frame of each side where counted), and the
// load average before and after. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true, so
// that the shared machine's load falls on both sides alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class RawGlRatioReporter : public benchmark::ConsoleReporter {
public:
    RawGlRatioReporter() { loadBefore = loadAverage(); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
                const auto found = run.counters.find("uploads");
                if (found != run.counters.end())
                    uploads[run.benchmark_name()].push_back(found->second.value);
            }
    }

    void Finalize() override
    {
        static const std::string mark = "_RawGL";
        char line[256];
        auto& out = GetOutputStream();
        std::snprintf(line, sizeof line, "\n%-50s %12s %12s %8s\n", "engine vs raw GL (median real time)", "engine",
                      "raw GL", "ratio");
        out << line;
        for (const auto& [name, raw] : times) {
            const auto at = name.find(mark);
            if (at == std::string::npos)
                continue;
            const auto engine = times.find(name.substr(0, at) + name.substr(at + mark.size()));
            if (engine == times.end())
                continue;
            const double e = median(engine->second), r = median(raw);
            std::snprintf(line, sizeof line, "%-50s %12.3f %12.3f %8.3f  (%zu vs %zu runs)", engine->first.c_str(),
                          e, r, e / r, engine->second.size(), raw.size());
            out << line;
            // Unequal uploads mean unequal work: a player that fell behind shows fewer pictures.
            const double eu = median(uploads[engine->first]), ru = median(uploads[name]);
            if (eu > 0 || ru > 0) {
                std::snprintf(line, sizeof line, "  uploads per frame %.2f vs %.2f", eu, ru);
                out << line;
            }
            out << "\n";
        }
        std::snprintf(line, sizeof line, "load average (1 min): %.2f before, %.2f after\n", loadBefore,
                      loadAverage());
        out << line;
        ConsoleReporter::Finalize();
    }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        if (n == 0)
            return 0;
        return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }
    static double loadAverage()
    {
        double load[1] = {0};
        return getloadavg(load, 1) == 1 ? load[0] : -1.0;
    }

    std::map<std::string, std::vector<double>> times, uploads;
    double loadBefore;
};

inline int runWithRawGlRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RawGlRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
