/*
 * Two threads share one locked deque: push() appends a job and wakes one thread, and run() takes
 * from the front. stop() sets both flags and empties the deque under the same mutex, then wakes
 * the threads before waiting on them. Nothing resets the flags, so a stopped queue stays stopped.
 */
#include "platform/media/WorkQueue.h"

#include "platform/media/ThreadGroup.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> shuttingDown{false};

class WorkQueue {
public:
    WorkQueue()
    {
        // The lambda holds its own shared_ptr rather than this, so a thread still running keeps
        // the mutex and deque alive.
        threads.start(2, [jobs = jobs] { jobs->run(); });
    }
    void stop(std::chrono::milliseconds bound)
    {
        {
            std::lock_guard<std::mutex> lock(jobs->mutex);
            jobs->stopping = true;
            shuttingDown = true;
            jobs->queue.clear();
        }
        jobs->wake.notify_all();
        threads.stop(bound);
    }
    void push(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(jobs->mutex);
            if (jobs->stopping)
                return;
            jobs->queue.push_back(std::move(job));
        }
        jobs->wake.notify_one();
    }

private:
    // Shared with the threads, which may outlive the stop.
    struct Jobs {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;

        void run()
        {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // The predicate is tested before sleeping, so a job pushed while both threads
                    // were busy is found although its notify woke nobody.
                    wake.wait(lock, [this] { return stopping || !queue.empty(); });
                    if (stopping)
                        return;
                    job = std::move(queue.front());
                    queue.pop_front();
                }
                // Called with the mutex released, so a job can itself push().
                job();
            }
        }
    };
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    ThreadGroup threads;
};

} // namespace

// A job left running at exit may queue another: the queue outlives it.
void runOnWorker(std::function<void()> job) { processWorkers<WorkQueue>().push(std::move(job)); }

bool isShuttingDown() { return shuttingDown.load(std::memory_order_relaxed); }

void stopWorkQueue(std::chrono::milliseconds bound) { processWorkers<WorkQueue>().stop(bound); }

} // namespace platform
