#pragma once
// Worker threads that are stopped within a bound: stop() waits at most
// `bound` for all of them to end, joins them when they did, and otherwise
// leaves them (busy with a file that does not answer) to end with the
// process. A thread's function must therefore hold, by shared pointer,
// everything it uses. Started and stopped by one owner, on one thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

class ThreadGroup {
public:
    // `run` returns once its owner tells it to stop.
    void start(int count, const std::function<void()>& run)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([ends = ends, run] {
                run();
                std::lock_guard<std::mutex> lock(ends->mutex);
                ++ends->count;
                ends->changed.notify_all();
            });
    }
    bool empty() const { return threads.empty(); }
    int running() const
    {
        std::lock_guard<std::mutex> lock(ends->mutex);
        return int(threads.size()) - ends->count;
    }
    // Call once the threads have been told to stop.
    void stop(std::chrono::milliseconds bound)
    {
        bool allEnded;
        {
            std::unique_lock<std::mutex> lock(ends->mutex);
            allEnded = ends->changed.wait_for(lock, bound, [this] { return ends->count == int(threads.size()); });
        }
        for (auto& t : threads) {
            if (allEnded)
                t.join();
            else
                t.detach();
        }
        threads.clear();
        ends = std::make_shared<Ends>(); // detached threads count into the old one
    }

private:
    struct Ends {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::vector<std::thread> threads;
    std::shared_ptr<Ends> ends = std::make_shared<Ends>();
};

} // namespace media
