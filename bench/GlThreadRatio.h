#pragma once
// Frame-loop CPU with Mesa's threaded GL dispatch ("mesa_glthread", as the
// drivers of real GPUs thread their dispatch) against without. Mesa reads the
// setting once, when its display is first set up, so each side runs in a
// process of its own: this program again with one repetition of the named
// benchmarks, the two sides alternating in random order for a number of
// rounds, each child's figures read back from its CSV output. Printed after
// the program's own run: the ratios (with / without) of the medians of
// frame-loop CPU, all-thread CPU, real time and GL calls, with their spread
// over the rounds. A frame loop that waits for the driver's thread (an error
// check, a query) shows here as CPU the threaded side does not save.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace glthread_ratio {

// The marker that keeps a child from comparing again.
inline constexpr const char* childMarker = "LW_GLTHREAD_CHILD";

using Figures = std::map<std::string, std::map<std::string, double>>; // benchmark, figure

inline std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else
            field += c;
    }
    fields.push_back(field);
    return fields;
}

// One run of the benchmarks `filter` selects, one repetition each.
inline Figures runChild(const std::string& self, const std::string& filter, bool threaded)
{
    char path[] = "/tmp/lw-glthread-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    const std::string command = std::string("mesa_glthread=") + (threaded ? "true " : "false ") + childMarker +
                                "=1 '" + self + "' --benchmark_filter='" + filter +
                                "' --benchmark_repetitions=1 --benchmark_out_format=csv --benchmark_out=" + path +
                                " > /dev/null 2>&1";
    Figures figures;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path);
        std::string line;
        std::vector<std::string> header;
        while (std::getline(in, line)) {
            const auto fields = csvFields(line);
            if (header.empty()) {
                if (!fields.empty() && fields[0] == "name")
                    header = fields;
                continue;
            }
            for (size_t i = 1; i < fields.size() && i < header.size(); ++i)
                if (!fields[i].empty())
                    figures[fields[0]][header[i]] = std::atof(fields[i].c_str());
        }
    }
    std::remove(path);
    return figures;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Runs `rounds` rounds of the benchmarks matching `filter` and prints the ratios.
inline void compare(const std::string& filter, int rounds)
{
    if (rounds <= 0 || std::getenv(childMarker) != nullptr)
        return;
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return;
    const std::string self(path, size_t(length));
    std::mt19937 order(std::random_device{}());
    std::map<std::string, std::map<std::string, std::vector<double>>> with, without; // benchmark, figure, rounds
    for (int round = 0; round < rounds; ++round) {
        const bool threadedFirst = (order() & 1) != 0;
        for (bool threaded : {threadedFirst, !threadedFirst})
            for (const auto& [name, figures] : runChild(self, filter, threaded))
                for (const auto& [figure, value] : figures)
                    (threaded ? with : without)[name][figure].push_back(value);
    }
    std::printf("\n%-44s %-14s %10s %10s %7s  %s\n", "mesa_glthread=true / false (medians)", "figure", "with",
                "without", "ratio", "spread over rounds");
    for (const auto& [name, figures] : with) {
        const auto other = without.find(name);
        if (other == without.end())
            continue;
        for (const char* figure : {"cpu_ms_loop", "cpu_ms_all", "real_time", "gl_calls_loop"}) {
            const auto mine = figures.find(figure);
            const auto theirs = other->second.find(figure);
            if (mine == figures.end() || theirs == other->second.end())
                continue;
            double low = 0, high = 0;
            for (size_t k = 0; k < std::min(mine->second.size(), theirs->second.size()); ++k) {
                const double r = theirs->second[k] != 0 ? mine->second[k] / theirs->second[k] : 0;
                low = k == 0 ? r : std::min(low, r);
                high = k == 0 ? r : std::max(high, r);
            }
            const double a = median(mine->second), b = median(theirs->second);
            std::printf("%-44s %-14s %10.3f %10.3f %7.3f  %.3f-%.3f (%zu rounds)\n", name.c_str(), figure, a, b,
                        b != 0 ? a / b : 0.0, low, high, mine->second.size());
        }
    }
    std::fflush(stdout);
}

} // namespace glthread_ratio
