#pragma once
// Notices changes of files on disk so ISF shaders reload while the program
// runs. One process-wide registry of watched paths; one thread of its own
// polls every watched path twice a second; a change is reported by calling
// the watch's callback on the JUCE message thread (never on the polling
// thread, never under the registry's lock).
//
// A new watch reports once at its first sweep; after that a path reports when
// its modification time moves forward, or stays while its size changes (an
// editor that truncates and then writes within one clock tick). An older copy
// put in place reports nothing. A missing path gives a console warning on
// every sweep (the console shows it at most every 5 s) and no callback.
//
// watch, unwatch and unwatchAll are called on the message thread; they take
// the registry's lock, which a sweep holds, so they wait at most one sweep.
// A callback posted before unwatch can still arrive after it: callbacks must
// check that what they refer to is still alive. The thread starts with the
// first watch and is stopped and joined when the process exits.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace filewatcher {

using Callback = std::function<void(const std::filesystem::path&)>;

class Watcher {
public:
    // Throws std::runtime_error "Failed to find file or directory at: <path>"
    // for a missing path and "Watcher constructed with empty callback".
    Watcher(const std::filesystem::path& path, Callback callback);

    // One poll (on the polling thread).
    void check();
    // Posts the callback with the path to the message thread.
    void callCallbackAsync() const;

private:
    struct Stamp {
        std::filesystem::file_time_type time;
        uintmax_t size = 0;
    };

    std::filesystem::path path;
    Callback callback;
    std::optional<Stamp> lastSeen;
};

// Throws "Failed to find file or directory at: <path>" for a missing path
// (the polling thread is started in any case).
void watch(const std::filesystem::path& path, const Callback& callback);
// Ends every watch of the path; a path not watched is ignored.
void unwatch(const std::filesystem::path& path);
void unwatchAll();

// Sweeps run every this long.
constexpr std::chrono::milliseconds sweepInterval{500};

} // namespace filewatcher
