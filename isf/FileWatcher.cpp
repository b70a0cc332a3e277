/*
 * Polls watched paths on a background thread and posts a callback to the JUCE message thread when
 * a file's time or size changes. watch() starts the thread, then hands a Watcher to the one
 * registry, whose sweep calls check() on each entry. The registry's mutex guards the map and the
 * running flag, and the sweep gives it up only while it waits.
 */
#include "isf/FileWatcher.h"

#include "foundation/Console.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace filewatcher {

namespace {

bool pathExists(const fs::path& path)
{
    // The error_code overload does not throw. A path that is there but whose attributes can't be
    // read has type unknown and counts as existing.
    std::error_code error;
    const auto type = fs::status(path, error).type();
    return type != fs::file_type::none && type != fs::file_type::not_found;
}

std::runtime_error missing(const fs::path& path)
{
    return std::runtime_error("Failed to find file or directory at: " + path.string());
}

// The console is written from the message thread: at exit the polling thread
// may still run while other statics go, and a post to a message loop that is
// gone is simply dropped.
void warnOnMessageThread(const std::string& text)
{
    juce::MessageManager::callAsync(
        [text] { kestrava::foundation::Console::write({kestrava::foundation::ConsoleWarning, text}); });
}

class WatcherRegistry {
public:
    ~WatcherRegistry()
    {
        {
            // The flag changes under the lock, so the polling thread can't test it and then miss
            // the notify. The join comes after the lock is released, because poll() needs the
            // mutex to wake and leave its loop.
            std::lock_guard<std::mutex> lock(mutex);
            watchers.clear();
            running = false;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return;
        running = true;
        thread = std::thread([this] { poll(); });
    }

    void add(const fs::path& path, const Callback& callback)
    {
        // Built before the lock is taken: the constructor reads the disk and may throw, which then
        // leaves the map as it was.
        Watcher watcher(path, callback);
        std::lock_guard<std::mutex> lock(mutex);
        watchers[path].push_back(std::move(watcher));
    }

    void remove(const fs::path& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        watchers.erase(path);
    }

    void removeAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        watchers.clear();
    }

private:
    void poll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running) {
            for (auto& [path, list] : watchers)
                for (auto& watcher : list)
                    watcher.check();
            // The wait releases the mutex, which lets add and remove in between sweeps. The
            // predicate ends it early at shutdown.
            wake.wait_for(lock, sweepInterval, [this] { return !running; });
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    std::thread thread;
    std::map<fs::path, std::vector<Watcher>> watchers;
};

WatcherRegistry& registry()
{
    static WatcherRegistry instance;
    return instance;
}

} // namespace

Watcher::Watcher(const fs::path& path_, Callback callback_) : path(path_), callback(std::move(callback_))
{
    if (!pathExists(path))
        throw missing(path);
    if (!callback)
        throw std::runtime_error("Watcher constructed with empty callback");
}

void Watcher::check()
{
    if (!pathExists(path)) {
        warnOnMessageThread("Path " + path.string() + " disappeared...");
        return;
    }
    // A file removed or made unreadable between the two reads is seen again
    // at the next sweep.
    std::error_code timeError, typeError, sizeError;
    // The size stays 0 for a directory, which is therefore compared by time alone.
    Stamp now{fs::last_write_time(path, timeError), 0};
    if (fs::is_regular_file(path, typeError))
        now.size = fs::file_size(path, sizeError);
    if (timeError || typeError || sizeError)
        return;
    // Seen at 10:05, a copy dated 10:00 reports nothing and leaves lastSeen at 10:05, so a later
    // stamp of 10:03 is silent too.
    const bool changed = !lastSeen || lastSeen->time < now.time || (lastSeen->time == now.time && lastSeen->size != now.size);
    if (!changed)
        return;
    lastSeen = now;
    callCallbackAsync();
}

void Watcher::callCallbackAsync() const
{
    // Captures copies, since this Watcher may be erased before the message runs.
    juce::MessageManager::callAsync([callback = callback, path = path] { callback(path); });
}

void watch(const fs::path& path, const Callback& callback)
{
    registry().start();
    if (!pathExists(path))
        throw missing(path);
    registry().add(path, callback);
}

void unwatch(const fs::path& path)
{
    registry().remove(path);
}

void unwatchAll()
{
    registry().removeAll();
}

} // namespace filewatcher
