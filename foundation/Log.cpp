/*
 * Carries finished lines to their road and limits how many of one kind get through. A LogLine
 * gathers text while its statement runs and hands it over in its destructor, either straight to
 * writeLine or to a LineBudget, which counts it and then calls writeLine itself. diagnosticOf
 * joins the two by keeping one budget per kind.
 */
#include "foundation/Log.h"

#include "foundation/Clock.h"
#include "platform/text/JuceText.h"

#include <iostream>
#include <map>
#include <memory>
#include <utility>

namespace kestrava::foundation {

namespace {
// Lines of several threads stay whole.
std::mutex& standardOutput()
{
    static auto* mutex = new std::mutex; // never destroyed: workers may write at exit
    return *mutex;
}
} // namespace

void writeLine(LogRoad road, const std::string& text, int level)
{
    switch (road) {
    case LogRoad::Console:
        Console::write(ConsoleMessage(level, text));
        break;
    case LogRoad::StandardOutput: {
        const std::lock_guard<std::mutex> lock(standardOutput());
        std::cout << text << std::endl;
        break;
    }
    case LogRoad::JuceLog:
        juce::Logger::writeToLog(platform::juceText(text));
        break;
    }
}

LineBudget::LineBudget(LogRoad road, std::string heldBack, size_t lines, std::function<double()> clock)
    : road(road), heldBack(std::move(heldBack)), lines(lines), clock(std::move(clock))
{
}

void LineBudget::write(const std::string& text, int level)
{
    std::unique_lock<std::mutex> lock(mutex);
    const double now = clock ? clock() : appTime();
    const unsigned history = Console::historyGeneration();
    // The window is fixed, not sliding: it starts with its first line, and later lines do not
    // extend it.
    if (written == 0 || now - windowStart > Console::repeatWindowSeconds || history != windowHistory) {
        windowStart = now;
        windowHistory = history;
        written = 0;
    }
    if (written > lines)
        return;
    const bool over = written++ == lines;
    // Released before writing, so slow output does not block other threads that only need the
    // count.
    lock.unlock();
    if (over)
        writeLine(road, heldBack, ConsoleWarning);
    else
        writeLine(road, text, level);
}

LogLine diagnosticOf(const char* kind)
{
    // Never destroyed, like the budgets: workers may write at exit.
    static auto* mutex = new std::mutex;
    static auto* budgets = new std::map<std::string, std::unique_ptr<LineBudget>>;
    const std::lock_guard<std::mutex> lock(*mutex);
    // The lock covers only this look-up. The returned line keeps a pointer to the budget, so
    // entries must never be erased.
    auto& budget = (*budgets)[kind];
    if (!budget)
        budget = std::make_unique<LineBudget>(LogRoad::StandardOutput,
                                              std::string(kind) + ": more lines like it held back for up to 5 s");
    return LogLine(*budget);
}

LogLine::~LogLine()
{
    if (budget != nullptr)
        budget->write(text.str(), level);
    else
        writeLine(road, text.str(), level);
}

} // namespace kestrava::foundation
