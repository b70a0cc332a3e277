#pragma once
// The decoding threads every player shares. A player's work is a job: a
// function run in rounds, never on two threads at once, that says after each
// round when it wants the next (once woken, at a time, or never again). A set
// of hundreds of players costs a few threads, and a player costs none until
// it has work. The threads start with the first job woken.
//
// Job handles are held by their player (the message thread); wake() may be
// called from any thread. At exit the pool stops: jobs not running are
// dropped, running rounds see isStopping() and end; the threads are joined
// within a bound, and any still busy then (a file that does not answer) is
// left to end with the process.
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class WorkerPool {
public:
    using Clock = std::chrono::steady_clock;
    struct Next {
        enum class Kind { WhenWoken, At, Done } kind = Kind::WhenWoken;
        Clock::time_point at{};
        static Next whenWoken() { return {}; }
        static Next after(Clock::duration delay) { return {Kind::At, Clock::now() + delay}; }
        static Next done() { return {Kind::Done, {}}; }
    };
    using Round = std::function<Next()>;

    class Job {
    public:
        virtual ~Job() = default;
        // Runs a round soon; one asked for while a round runs follows it.
        virtual void wake() = 0;
    };

    // The process's pool.
    static WorkerPool& shared();
    // Threads at most (a few per core, never one per player).
    static int threadLimit();

    // The job runs its first round once woken. Its handle keeps nothing
    // alive: the job ends when a round returns done (or the pool stops).
    std::shared_ptr<Job> add(Round round);
    // Ends the pool: see above. Called at exit; later jobs never run.
    void stop(std::chrono::milliseconds bound);
    static bool isStopping();

    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace platform
