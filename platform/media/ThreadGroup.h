#pragma once
// Worker threads that are stopped within a bound: stop() waits at most
// `bound` for all of them to end, joins those that did, and leaves the rest
// (busy with a file that does not answer) to end with the process. A thread's
// function must therefore hold, by shared pointer, everything it uses.
// Threads that end on their own are joined by joinEnded(), which never waits
// for one still running. Started and stopped by one owner, on one thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class ThreadGroup {
public:
    // `run` returns once its owner tells it to stop.
    void start(int count, const std::function<void()>& run)
    {
        for (int i = 0; i < count; ++i)
            add(run);
    }
    // One more thread, running `run`.
    void add(std::function<void()> run)
    {
        const uint64_t id = nextId++;
        threads.emplace(id, std::thread([ends = ends, id, run = std::move(run)] {
            run();
            std::lock_guard<std::mutex> lock(ends->mutex);
            ends->ended.push_back(id);
            ends->changed.notify_all();
        }));
    }
    bool empty() const { return threads.empty(); }
    int running() const
    {
        std::lock_guard<std::mutex> lock(ends->mutex);
        return int(threads.size() - ends->ended.size());
    }
    void joinEnded()
    {
        std::vector<uint64_t> ended;
        {
            std::lock_guard<std::mutex> lock(ends->mutex);
            ended.swap(ends->ended);
        }
        for (const uint64_t id : ended) {
            const auto found = threads.find(id);
            found->second.join();
            threads.erase(found);
        }
    }
    // Call once the threads have been told to stop.
    void stop(std::chrono::milliseconds bound)
    {
        {
            std::unique_lock<std::mutex> lock(ends->mutex);
            ends->changed.wait_for(lock, bound, [this] { return ends->ended.size() == threads.size(); });
        }
        joinEnded();
        for (auto& [id, thread] : threads)
            thread.detach();
        threads.clear();
        ends = std::make_shared<Ends>(); // detached threads count into the old one
    }

private:
    struct Ends {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<uint64_t> ended; // not joined yet
    };
    std::map<uint64_t, std::thread> threads;
    std::shared_ptr<Ends> ends = std::make_shared<Ends>();
    uint64_t nextId = 0;
};

// The process's one `T` (an owner of worker threads with a stop(bound)),
// made on first use and never destroyed: a thread left running past a stop's
// bound may still reach it while the statics go at exit. Only its threads
// are stopped at exit, within half a second, unless a stop came earlier.
template <typename T>
T& processWorkers()
{
    static auto* workers = new T;
    static const struct StopAtExit {
        ~StopAtExit() { workers->stop(std::chrono::milliseconds(500)); }
    } stopAtExit;
    return *workers;
}

} // namespace platform
