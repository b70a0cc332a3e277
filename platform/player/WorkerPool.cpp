#include "platform/player/WorkerPool.h"

#include "platform/media/ThreadGroup.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::atomic<bool> stopping{false};

} // namespace

struct WorkerPool::State {
    struct JobImpl;
    using Timers = std::multimap<Clock::time_point, std::shared_ptr<JobImpl>>;

    struct JobImpl : Job, std::enable_shared_from_this<JobImpl> {
        std::weak_ptr<State> pool;
        Round round; // touched only by the thread running the job
        // Under the pool's mutex:
        bool queued = false, running = false, wakeAgain = false, done = false;
        std::optional<Timers::iterator> timer;

        void wake() override
        {
            const auto owner = pool.lock();
            if (!owner)
                return;
            std::lock_guard<std::mutex> lock(owner->mutex);
            if (done || owner->stopped)
                return;
            if (running) {
                wakeAgain = true;
                return;
            }
            if (queued)
                return;
            if (timer) {
                owner->timers.erase(*timer);
                timer.reset();
            }
            owner->queueLocked(shared_from_this());
            owner->startThreadsLocked(owner);
        }
    };

    // One idle thread waits for the earliest timer, the others for work: a
    // timed wait of every idle thread on the same deadline woke them all at
    // each timer (several thousand wakings a second for four playing clips).
    mutable std::mutex mutex;
    std::condition_variable work;  // idle threads other than the timekeeper
    std::condition_variable timer; // the timekeeper
    bool keepingTime = false;
    int idle = 0; // threads waiting on `work`
    std::deque<std::shared_ptr<JobImpl>> ready;
    Timers timers;
    ThreadGroup threads; // started under `mutex`
    bool stopped = false;

    void queueLocked(const std::shared_ptr<JobImpl>& job)
    {
        job->queued = true;
        ready.push_back(job);
        wakeOneLocked();
    }

    // An idle thread if there is one, else the timekeeper: either takes the job.
    void wakeOneLocked()
    {
        if (idle > 0)
            work.notify_one();
        else if (keepingTime)
            timer.notify_one();
    }

    void startThreadsLocked(const std::shared_ptr<State>& self)
    {
        // `stopped` first: stop() works on the threads outside the lock.
        if (stopped || !threads.empty())
            return;
        threads.start(threadLimit(), [self] { self->run(); });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopped) {
            const auto now = Clock::now();
            bool moved = false;
            while (!timers.empty() && timers.begin()->first <= now) {
                auto job = timers.begin()->second;
                timers.erase(timers.begin());
                job->timer.reset();
                queueLocked(job);
                moved = true;
            }
            if (ready.empty()) {
                if (!timers.empty() && !keepingTime) {
                    // A copy: the wait reads its deadline again on waking, and
                    // by then wake() or another worker may have erased the timer.
                    const Clock::time_point next = timers.begin()->first;
                    keepingTime = true;
                    timer.wait_until(lock, next);
                    keepingTime = false;
                } else {
                    ++idle;
                    work.wait(lock);
                    --idle;
                }
                continue;
            }
            // Timers left with no one keeping them go to an idle thread (one
            // woken for a job moved here finds none left and keeps them).
            if (!moved && !timers.empty() && !keepingTime && idle > 0)
                work.notify_one();
            const auto job = ready.front();
            ready.pop_front();
            job->queued = false;
            job->running = true;
            lock.unlock();
            const Next next = job->round();
            if (next.kind == Next::Kind::Done)
                job->round = nullptr; // its state goes here, not under the lock
            lock.lock();
            job->running = false;
            if (next.kind == Next::Kind::Done) {
                job->done = true;
                continue;
            }
            if (stopped)
                return;
            if (std::exchange(job->wakeAgain, false) || (next.kind == Next::Kind::At && next.at <= Clock::now())) {
                queueLocked(job);
            } else if (next.kind == Next::Kind::At) {
                // Sooner than the timekeeper waits for; with no timekeeper this
                // thread keeps time when it finds no work.
                const bool first = timers.empty() || next.at < timers.begin()->first;
                job->timer = timers.emplace(next.at, job);
                if (first && keepingTime)
                    timer.notify_one();
            }
        }
    }
};

WorkerPool::WorkerPool() : state(std::make_shared<State>()) {}

WorkerPool::~WorkerPool() { stop(std::chrono::milliseconds(500)); }

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool;
    return pool;
}

int WorkerPool::threadLimit()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
}

std::shared_ptr<WorkerPool::Job> WorkerPool::add(Round round)
{
    auto job = std::make_shared<State::JobImpl>();
    job->pool = state;
    job->round = std::move(round);
    return job;
}

bool WorkerPool::isStopping() { return stopping.load(std::memory_order_relaxed); }

void WorkerPool::stop(std::chrono::milliseconds bound)
{
    std::deque<std::shared_ptr<State::JobImpl>> dropped;
    State::Timers droppedTimers;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopped)
            return;
        state->stopped = true;
        stopping = true;
        dropped.swap(state->ready);
        droppedTimers.swap(state->timers);
        for (auto& [at, job] : droppedTimers)
            job->timer.reset();
        state->work.notify_all();
        state->timer.notify_all();
    }
    state->threads.stop(bound);
}

} // namespace platform
