#include "media/MediaFileSearch.h"

#include "foundation/Log.h"
#include "platform/media/WorkQueue.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;


namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
    std::string found;
    std::string error; // the walk failed with this text
    Clock::time_point walked;
};

// A find stays good while its file exists; a failure only for a while.
bool stillGood(const Answer& answer)
{
    if (answer.found.empty())
        return Clock::now() - answer.walked < std::chrono::duration<double>(notFoundRetrySeconds);
    std::error_code ignored;
    return std::filesystem::exists(answer.found, ignored);
}

struct Memory {
    std::mutex mutex;
    std::string folder;
    std::map<std::string, Answer> answers; // by wanted name
};

// Names come from the network: a flood of distinct ones must not grow the
// memory for good. Far more than the clips of a real set; when full, the
// answers start again (each costs one more walk at most).
constexpr size_t maxAnswers = 8192;

Memory& memory()
{
    // Never destroyed: searches run on workers, and one left running at exit
    // may still search while the statics go (this one, made by a worker after
    // the workers' queue, would go before the queue is stopped).
    static auto* m = new Memory;
    return *m;
}

// Runs of "/" collapse into one, except a leading pair before a name.
std::string normalised(const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        const bool keepLeadingPair = i == 1 && path[0] == '/' && path.size() > 2 && path[2] != '/';
        if (path[i] == '/' && !out.empty() && out.back() == '/' && !keepLeadingPair)
            continue;
        out += path[i];
    }
    return out;
}

Answer walk(const std::string& wanted, const std::string& folder)
{
    Answer answer;
    answer.walked = Clock::now();
    if (folder.empty() || wanted.empty()) {
        answer.error.clear();
    } else {
        try {
            // Folders the user may not read are passed over, not the end of
            // the search; a long walk stops when the engine shuts down.
            fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied);
            for (std::error_code step; it != fs::recursive_directory_iterator(); it.increment(step)) {
                if (step)
                    throw fs::filesystem_error("cannot walk the search folder", fs::path(folder), step);
                if (platform::isShuttingDown()) {
                    answer.error = "shutting down";
                    return answer;
                }
                if (it->path().filename().string() == wanted) {
                    answer.found = it->path().string();
                    return answer;
                }
            }
        } catch (const std::exception& e) {
            answer.error = e.what();
            return answer;
        }
    }
    // Never destroyed, like the answers: a worker left running at exit may still search.
    static auto* budget = new kestrava::foundation::LineBudget(
        kestrava::foundation::LogRoad::Console,
        "Many media files not found: only the first " + std::to_string(consoleLinesPerWindow) +
            " every 5 s are listed. Consider changing the File Search Path in Preferences.",
        consoleLinesPerWindow);
    budget->write("Content " + wanted + " not found in " + folder +
                      ". Consider changing the File Search Path in Preferences.",
                  ConsoleError);
    return answer;
}

} // namespace

bool isImageFile(const std::string& path)
{
    static const char* const extensions[] = {".jpg", ".JPG", ".png", ".PNG", ".jpeg", ".JPEG"};
    const std::string extension = fs::path(path).extension().string();
    return std::find_if(std::begin(extensions), std::end(extensions),
                        [&](const char* e) { return extension == e; }) != std::end(extensions);
}

std::string findContent(const std::string& path)
{
    return findContent(path, assetsSearchPath);
}

std::string findContent(const std::string& path, const std::string& searchFolder)
{
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string wanted = fs::path(slashed).filename().string();
    const std::string folder = normalised(searchFolder);

    Memory& m = memory();
    Answer answer;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (folder != m.folder) {
            m.answers.clear();
            m.folder = folder;
        }
        const auto it = m.answers.find(wanted);
        if (it != m.answers.end() && stillGood(it->second)) {
            answer = it->second;
            known = true;
        }
    }
    // The walk runs without the lock, so that a caller on another thread
    // never waits for somebody else's walk.
    if (!known) {
        answer = walk(wanted, folder);
        std::lock_guard<std::mutex> lock(m.mutex);
        if (m.folder == folder) {
            if (m.answers.size() >= maxAnswers && m.answers.count(wanted) == 0)
                m.answers.clear();
            m.answers.insert_or_assign(wanted, answer);
        }
    }
    if (!answer.error.empty())
        throw std::runtime_error(answer.error);
    return answer.found;
}
