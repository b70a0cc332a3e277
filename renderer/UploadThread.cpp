#include "renderer/UploadThread.h"

#include "renderer/FrameTexturePool.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"

#include <epoxy/gl.h>
#include <juce_core/juce_core.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kestrava::lumaweave {

namespace {

// A fence of the main context after the draws of a frame: every texture let
// go of in that frame may be refilled once it has signalled. Its last holder
// deletes it, with a context of the share group current.
struct DrawnFence {
    explicit DrawnFence(GLsync sync) : sync(sync) {}
    ~DrawnFence() { glDeleteSync(sync); }
    DrawnFence(const DrawnFence&) = delete;
    DrawnFence& operator=(const DrawnFence&) = delete;
    // An upload thread, under the uploads' lock.
    bool signalled()
    {
        if (!done) {
            const GLenum state = glClientWaitSync(sync, 0, 0);
            done = state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
        }
        return done;
    }
    GLsync sync;
    bool done = false;
};

// A texture, and the fence after which it may be refilled; none when it was
// never handed out.
struct Held {
    GLuint id = 0;
    ivec2 size;
    std::shared_ptr<DrawnFence> drawn;
};

// Texture names the thread has made and not yet deleted, of every upload
// thread: they hold a picture's worth of memory each, handed out or idle.
std::atomic<int64_t> texturesAlive{0};

void forget(const Held& held)
{
    texturesAlive.fetch_sub(1, std::memory_order_relaxed);
    glDeleteTextures(1, &held.id);
}

} // namespace

struct UploadThread::Job {
    enum class State { Queued, Uploading, Ready, Taken, Dropped };
    PixelFrame frame;
    std::shared_ptr<const void> keepAlive; // the worker's once queued
    State state = State::Queued;           // under Shared::mutex
    Held texture;                          // once Ready
};

struct UploadThread::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished; // a job left Queued, or the threads stopped
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<Held> returned;            // let go of on other threads, for the worker
    std::vector<Held> undrawn;             // let go of in this frame, waiting for its fence
    std::vector<std::weak_ptr<Job>> ready; // finished and not yet taken, for stop()
    // Oldest first, each with the time it went idle; for every thread, each
    // touching it with its own context current (its fences go with it).
    std::deque<std::pair<Held, std::chrono::steady_clock::time_point>> idle;
    int running = 0; // threads that have not ended
    bool stopping = false;
    bool stopped = false; // the last thread has ended
    Counts counts; // under mutex
};

class UploadThread::Ticket : public PendingTexture {
public:
    Ticket(std::shared_ptr<Shared> shared, std::shared_ptr<Job> job) : shared(std::move(shared)), job(std::move(job)) {}

    // Any thread (a player's worker drops pictures it has replaced): no GL call.
    ~Ticket() override
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (job->state == Job::State::Ready) {
            shared->returned.push_back(job->texture);
            shared->wake.notify_one();
            ++shared->counts.unused;
        }
        if (job->state != Job::State::Taken)
            job->state = Job::State::Dropped;
    }

    bool isFinished() const override
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        return job->state != Job::State::Queued && job->state != Job::State::Uploading;
    }

    std::shared_ptr<Texture> take() override
    {
        Held held;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            // Not started (the thread is behind, behind other clips'
            // uploads or starved): taken back at once, the caller uploads
            // it, and nothing is uploaded twice or waited for. Under way: it
            // ends sooner than the caller could make it again, so it is
            // waited for, a bounded time.
            if (job->state == Job::State::Queued) {
                job->state = Job::State::Dropped;
                ++shared->counts.takenBack;
                return {};
            }
            shared->finished.wait_for(lock, maxWaitForUpload,
                                      [&] { return job->state != Job::State::Uploading || shared->stopped; });
            if (job->state != Job::State::Ready) {
                if (job->state == Job::State::Uploading) {
                    ++shared->counts.givenUp;
                    job->state = Job::State::Dropped;
                }
                return {};
            }
            job->state = Job::State::Taken;
            held = job->texture;
            ++shared->counts.taken;
        }
        // The upload had completed (glFinish) before it was Ready: the
        // texture shows it from its next binding here, with no wait.
        return handOut(shared, held);
    }

    // Back once let go of, after the draws of the frame in which it was.
    static std::shared_ptr<Texture> handOut(const std::shared_ptr<Shared>& shared, const Held& held)
    {
        return handOutFrameTexture(held.id, held.size, [shared = shared, size = held.size](uint32_t id) {
            bool stopped = false, first = false;
            {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                stopped = shared->stopped;
                if (!stopped) {
                    first = shared->undrawn.empty();
                    shared->undrawn.push_back({id, size, nullptr});
                }
            }
            if (stopped)
                forget({id, size, nullptr});
            else if (first)
                GlState::get().atFrameEnd([shared] { fenceUndrawn(*shared); });
        });
    }

    // Refilled only after the main context has done every draw asked of it
    // in this frame, those that read these pictures included: one fence for
    // all of them, after the frame's draws.
    static void fenceUndrawn(Shared& shared)
    {
        auto drawn = std::make_shared<DrawnFence>(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        // On its way now, not at whatever flush comes next: the textures are
        // free the sooner.
        glFlush();
        std::vector<Held> undrawn;
        {
            const std::lock_guard<std::mutex> lock(shared.mutex);
            undrawn.swap(shared.undrawn);
            if (!shared.stopped) {
                for (Held& held : undrawn) {
                    held.drawn = drawn;
                    shared.returned.push_back(std::move(held));
                }
                shared.wake.notify_one();
                return;
            }
        }
        for (const Held& held : undrawn)
            forget(held);
    }

private:
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Job> job;
};

int UploadThread::defaultThreads()
{
    cpu_set_t cores;
    const int allowed = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                         : int(std::thread::hardware_concurrency());
    return std::clamp(allowed / 2, 1, 3);
}

std::shared_ptr<UploadThread> UploadThread::start(const platform::EglSharedContext::Of& first, int threads)
{
    auto made = std::shared_ptr<UploadThread>(new UploadThread());
    std::string error;
    for (int i = 0; i < std::max(threads, 1); ++i) {
        auto context = platform::EglSharedContext::share(first, error);
        if (!context)
            break;
        made->workers.push_back({std::move(context), {}});
    }
    if (made->workers.empty()) {
        juce::Logger::writeToLog("Frames are uploaded on the main thread: " + error);
        return nullptr;
    }
    made->shared->running = int(made->workers.size());
    for (auto& worker : made->workers)
        worker.thread = std::thread([uploads = made.get(), context = worker.context.get()] { uploads->run(*context); });
    return made;
}

UploadThread::UploadThread() : shared(std::make_shared<Shared>()) {}

UploadThread::~UploadThread() { stop(); }

void UploadThread::stop()
{
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    for (auto& worker : workers)
        if (worker.thread.joinable())
            worker.thread.join();
    workers.clear();
}

std::shared_ptr<PendingTexture> UploadThread::submit(const PixelFrame& frame, std::shared_ptr<const void> keepAlive)
{
    if (!isUploadable(frame))
        return nullptr;
    auto job = std::make_shared<Job>();
    job->frame = frame;
    job->keepAlive = std::move(keepAlive);
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->stopping || shared->stopped || shared->queue.size() >= maxQueued)
            return nullptr;
        shared->queue.push_back(job);
    }
    shared->wake.notify_one();
    return std::make_shared<Ticket>(shared, std::move(job));
}

std::shared_ptr<Texture> UploadThread::uploadHere(const PixelFrame& frame)
{
    if (!isUploadable(frame))
        return {};
    const ivec2 size{frame.width, frame.height};
    Held held{0, size, nullptr};
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->stopped)
            return {};
        // Any idle one, or let go of and not yet seen by a thread: an upload
        // thread finished it, and the draws its fence waits for are this
        // context's own, which come before this upload.
        auto& idle = shared->idle;
        auto& returned = shared->returned;
        if (const auto it = std::find_if(idle.begin(), idle.end(), [&](const auto& i) { return i.first.size == size; });
            it != idle.end()) {
            held.id = it->first.id;
            idle.erase(it);
        } else if (const auto back = std::find_if(returned.begin(), returned.end(),
                                                  [&](const Held& r) { return r.size == size; });
                   back != returned.end()) {
            held.id = back->id;
            returned.erase(back);
        }
    }
    GlErrorScope errors("frame upload");
    const bool fresh = held.id == 0;
    if (fresh) {
        glGenTextures(1, &held.id);
        texturesAlive.fetch_add(1, std::memory_order_relaxed);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, held.id);
    const bool filled = fillBoundFrameTexture(frame, fresh);
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (!filled || shared->stopped) {
        // Deleted by the last thread to end, or by the idle rule.
        if (shared->stopped)
            forget(held);
        else
            shared->idle.emplace_back(held, std::chrono::steady_clock::now());
        return {};
    }
    ++shared->counts.uploadedHere;
    return Ticket::handOut(shared, held);
}

UploadThread::Counts UploadThread::counts() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    Counts counts = shared->counts;
    counts.textures = uint64_t(std::max<int64_t>(texturesAlive.load(std::memory_order_relaxed), 0));
    return counts;
}

void UploadThread::run(platform::EglSharedContext& context)
{
    pthread_setname_np(pthread_self(), "lw-upload");
    if (!context.makeCurrent()) {
        juce::Logger::writeToLog("An upload thread ends: its context cannot be made current");
        const std::lock_guard<std::mutex> lock(shared->mutex);
        // The last one: nothing will upload, and this thread can delete nothing.
        if (--shared->running == 0) {
            shared->stopped = true;
            for (const auto& job : shared->queue) {
                job->state = Job::State::Dropped;
                job->keepAlive.reset();
            }
            shared->queue.clear();
        }
        shared->finished.notify_all();
        return;
    }
    // Only this thread touches its context: what it sets stays set. Closed
    // before the context is let go of.
    auto ownContext = std::make_unique<GlFrame>();
    auto nextErrorRead = std::chrono::steady_clock::now();
    for (;;) {
        std::shared_ptr<Job> job;
        std::vector<Held> expired;
        Held made{0, {}, nullptr};
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            const auto woken = [&] {
                return shared->stopping || !shared->queue.empty() || !shared->returned.empty();
            };
            auto& idle = shared->idle;
            // Idle textures are deleted once they have been idle for
            // `idleLife`, also when no upload comes any more.
            if (idle.empty())
                shared->wake.wait(lock, woken);
            else
                shared->wake.wait_until(lock, idle.front().second + idleLife, woken);
            if (shared->stopping)
                break;
            const auto now = std::chrono::steady_clock::now();
            for (Held& held : shared->returned)
                idle.emplace_back(std::move(held), now);
            shared->returned.clear();
            while (idle.size() > maxIdle || (!idle.empty() && now - idle.front().second >= idleLife)) {
                expired.push_back(std::move(idle.front().first));
                idle.pop_front();
            }
            if (!shared->queue.empty()) {
                job = std::move(shared->queue.front());
                shared->queue.pop_front();
                if (job->state != Job::State::Queued) {
                    job->keepAlive.reset(); // nobody wants it any more
                    job.reset();
                } else {
                    job->state = Job::State::Uploading;
                    const ivec2 size{job->frame.width, job->frame.height};
                    for (auto it = idle.begin(); it != idle.end(); ++it) {
                        Held& held = it->first;
                        if (held.size == size && (!held.drawn || held.drawn->signalled())) {
                            made.id = held.id;
                            idle.erase(it);
                            break;
                        }
                    }
                }
            }
        }
        for (const Held& held : expired)
            forget(held);
        expired.clear();
        if (!job)
            continue;

        const PixelFrame& frame = job->frame;
        made.size = ivec2{frame.width, frame.height};
        GlErrorScope errors("frame upload");
        const bool fresh = made.id == 0;
        if (fresh) {
            glGenTextures(1, &made.id);
            texturesAlive.fetch_add(1, std::memory_order_relaxed);
        }
        // Left bound: only this thread uses its context.
        glBindTexture(GL_TEXTURE_RECTANGLE, made.id);
        const bool filled = fillBoundFrameTexture(frame, fresh);
        // Complete before it is handed out, so that the main context draws
        // it with no fence to wait for (this thread has nothing else to do
        // meanwhile).
        glFinish();
        // This thread has no frames: the flag, which keeps the first error
        // until read, is read at most once per `errorReadInterval`.
        if (glErrorChecks() == GlErrorChecks::OncePerFrame && std::chrono::steady_clock::now() >= nextErrorRead) {
            checkGlErrorOfFrame();
            nextErrorRead = std::chrono::steady_clock::now() + errorReadInterval;
        }
        job->keepAlive.reset();
        job->frame.pixels = nullptr;
        job->frame.rows = nullptr;

        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished.notify_all();
        if (!filled) {
            // The taker makes nothing of it either: the picture stays as it was.
            if (job->state == Job::State::Uploading)
                job->state = Job::State::Dropped;
            shared->idle.emplace_back(made, std::chrono::steady_clock::now());
            continue;
        }
        ++shared->counts.uploaded;
        if (job->state == Job::State::Uploading) {
            job->texture = made;
            job->state = Job::State::Ready;
            auto& ready = shared->ready;
            ready.erase(std::remove_if(ready.begin(), ready.end(),
                                       [](const std::weak_ptr<Job>& j) {
                                           const auto alive = j.lock();
                                           return !alive || alive->state != Job::State::Ready;
                                       }),
                        ready.end());
            ready.push_back(job);
        } else {
            shared->idle.emplace_back(made, std::chrono::steady_clock::now());
            ++shared->counts.unused;
        }
    }

    // Stopping: nothing handed out from now on. The last thread to end
    // deletes every texture not taken (any context of the share group may).
    if (glErrorChecks() == GlErrorChecks::OncePerFrame)
        checkGlErrorOfFrame();
    std::vector<Held> left;
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->running == 0) {
            shared->stopped = true;
            for (auto& [held, since] : shared->idle)
                left.push_back(std::move(held));
            shared->idle.clear();
            left.insert(left.end(), shared->returned.begin(), shared->returned.end());
            shared->returned.clear();
            left.insert(left.end(), shared->undrawn.begin(), shared->undrawn.end());
            shared->undrawn.clear();
            for (const auto& job : shared->queue) {
                job->state = Job::State::Dropped;
                job->keepAlive.reset();
            }
            shared->queue.clear();
            for (const auto& weak : shared->ready)
                if (const auto job = weak.lock(); job && job->state == Job::State::Ready) {
                    left.push_back(job->texture);
                    job->state = Job::State::Dropped;
                }
            shared->ready.clear();
        }
    }
    shared->finished.notify_all();
    for (const Held& held : left)
        forget(held);
    // Their fences go while the context is still current.
    left.clear();
    ownContext.reset();
    glFlush();
    context.release();
}

} // namespace kestrava::lumaweave
