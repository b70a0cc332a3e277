#pragma once
// The program's lines go three roads: console messages meant for the user
// (Console::write, levels 0 to 2, shown later on the message thread),
// developer diagnostics as single lines on standard output, and GL errors in
// the JUCE log. writeLine goes down any of them, and standard output and the
// JUCE log are written only from here. A kind of line that outside input can
// multiply (one per datagram, per frame of a shader, per file name) goes
// through a LineBudget of its own: at most `lines` of the kind per 5 s window,
// then one line on the same road says the rest were held back. Any thread.
#include "foundation/Console.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace kestrava::foundation {

enum class LogRoad { Console, StandardOutput, JuceLog };

// One line on `road`; `level` (a ConsoleLevel) counts on the console only.
void writeLine(LogRoad road, const std::string& text, int level = ConsoleInfo);

class LineBudget {
public:
    // As many as the console window shows at a glance.
    static constexpr size_t defaultLines = 16;

    // `heldBack` is written in place of the first line over the budget (on
    // the console as a warning), so the reader knows there are more. The
    // window is measured on `clock` (appTime unless a test gives one);
    // Console::clearHistory starts a new one.
    LineBudget(LogRoad road, std::string heldBack, size_t lines = defaultLines, std::function<double()> clock = {});
    void write(const std::string& text, int level = ConsoleInfo);

private:
    const LogRoad road;
    const std::string heldBack;
    const size_t lines;
    const std::function<double()> clock;
    std::mutex mutex;
    double windowStart = 0.0;
    unsigned windowHistory = 0; // a clearHistory call opens a new window
    size_t written = 0;         // in this window, the held-back line included
};

// A line built with <<, formatted as std::ostream formats, written when the
// statement ends: `LogLine(LogRoad::StandardOutput) << "Listening on UDP
// port " << port;`. Through `budget` when given one.
class LogLine {
public:
    explicit LogLine(LogRoad road, int level = ConsoleInfo) : road(road), level(level) {}
    explicit LogLine(LineBudget& budget, int level = ConsoleInfo) : level(level), budget(&budget) {}
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <typename T>
    LogLine& operator<<(const T& value)
    {
        text << value;
        return *this;
    }

private:
    const LogRoad road = LogRoad::StandardOutput;
    const int level;
    LineBudget* const budget = nullptr;
    std::ostringstream text;
};

// Developer diagnostics: a line on standard output.
inline LogLine diagnostic() { return LogLine(LogRoad::StandardOutput); }
// One that outside input can repeat, through the budget of its `kind`, a name
// written in the code (never outside text: the budgets are kept for the
// process), which the held-back line repeats.
LogLine diagnosticOf(const char* kind);

} // namespace kestrava::foundation
