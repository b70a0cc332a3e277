#include "platform/media/WorkQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace media {
namespace {

std::atomic<bool> shuttingDown{false};

class WorkQueue {
public:
    WorkQueue()
    {
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { run(); });
    }
    ~WorkQueue()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            shuttingDown = true;
            jobs.clear();
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }
    void push(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    bool stopping = false;
};

} // namespace

void runOnWorker(std::function<void()> job)
{
    static WorkQueue queue;
    queue.push(std::move(job));
}

bool isShuttingDown() { return shuttingDown.load(std::memory_order_relaxed); }

} // namespace media
