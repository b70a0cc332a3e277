/*
 * Finds a clip's file, records failed openings and moves times between a loop's repetitions. A
 * worker runs resolve(); failOpening() then passes any failure to the message thread through two
 * atomics. wrapCompositionTime() changes no state.
 */
#include "media/MovieAsset.h"

#include "foundation/Log.h"
#include "media/MediaFileSearch.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;

std::string MovieAsset::resolve(const std::string& path, const std::string& searchFolder)
{
    std::error_code error;
    // With an error_code this does not throw, so a path that cannot be examined goes to the
    // search.
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status))
        return path;
    std::string found = findContent(path, searchFolder);
    if (found.empty())
        throw std::runtime_error("File at path " + path + " does not exist");
    return found;
}

void MovieAsset::reportLoadFailure(const std::string& path)
{
    // Never destroyed: workers report, and one left running at exit may still.
    static auto* budget = new kestrava::foundation::LineBudget(
        kestrava::foundation::LogRoad::Console,
        "Many movies failed to load: only the first " + std::to_string(consoleLinesPerWindow) + " every 5 s are listed.",
        consoleLinesPerWindow);
    budget->write("Failed to load movie: " + path, ConsoleError);
}

void MovieAsset::failOpening(bool forGood)
{
    reportLoadFailure(contentKey.path);
    // Stored before `failed`, so a thread that sees openFailed() true also sees the matching
    // failedForGood().
    permanent.store(forGood, std::memory_order_release);
    failed.store(true, std::memory_order_release);
}

float MovieAsset::wrapCompositionTime(float t, float reference) const
{
    if (!contentKey.looping)
        return t;
    const float intro = contentKey.loopStart - contentKey.start;
    if (t < intro || reference < intro || t > contentKey.loopEnd - contentKey.start)
        return t;
    const float len = contentKey.loopEnd - contentKey.loopStart;
    // An empty or reversed loop has no repetitions to move between.
    if (!(len > 0.0f) || !std::isfinite(len))
        return t;
    // Lands within half a loop of reference: with len 4, t 3 and reference 12, shifted is -7, the
    // floor -2 and r 11, two loops after t.
    const float shifted = t - reference + len / 2.0f;
    const float r = reference + (shifted - std::floor(shifted / len) * len) - len / 2.0f;
    // Early in the clip the nearest repetition can start before 0; the following one is taken.
    if (r < 0.0f)
        return r + len;
    if (r > duration())
        return t;
    return r;
}
