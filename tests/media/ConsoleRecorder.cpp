/*
 * Collects console errors for tests and runs the message loop while they wait. A single listener,
 * added on first use, appends to one list that all recorders share, and constructing a recorder
 * empties it. Messages are delivered by the loop, so a test sees them only after one of the wait
 * functions has run.
 */
#include "tests/media/ConsoleRecorder.h"

#include "foundation/Console.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

namespace testing_support {
namespace {

// The list is never deleted, because the listener holds a pointer to it and stays registered.
std::vector<std::string>& shownErrors()
{
    static std::vector<std::string>* shown = [] {
        auto* s = new std::vector<std::string>;
        Console::addListener([s](const ConsoleMessage& m) {
            if (m.level == ConsoleError)
                s->push_back(m.text);
        });
        return s;
    }();
    return *shown;
}

} // namespace

ConsoleRecorder::ConsoleRecorder()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // The condition is never true, so this runs the loop for the full 20 ms. It has to come before
    // the clearing, or late messages would land in the new list.
    waitFor([] { return false; }, 0.02); // deliver what earlier tests left
    shownErrors().clear();
    Console::clearHistory();
}

const std::vector<std::string>& ConsoleRecorder::errors() const { return shownErrors(); }

bool ConsoleRecorder::contains(const std::string& text) const
{
    return std::find(errors().begin(), errors().end(), text) != errors().end();
}

bool ConsoleRecorder::waitFor(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Time is checked between slices of 5 ms, so a wait can overrun a little.
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    // Messages written just before `done` became true.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return true;
}

bool ConsoleRecorder::waitWhileProgressing(const std::function<bool()>& done,
                                           const std::function<std::vector<int64_t>()>& progress,
                                           double stallSeconds, double ceilingSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto moved = start;
    auto last = progress();
    while (!done()) {
        const auto now = Clock::now();
        auto seen = progress();
        // A change in any one of the numbers restarts the stall time, but not the ceiling, which
        // counts from the start.
        if (seen != last) {
            last = std::move(seen);
            moved = now;
        }
        if (now - moved > std::chrono::duration<double>(stallSeconds) ||
            now - start > std::chrono::duration<double>(ceilingSeconds))
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return true;
}

} // namespace testing_support
