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

// A texture, and the fence after which it may be read (when handed out) or
// refilled (when idle).
struct Held {
    GLuint id = 0;
    ivec2 size;
    GLsync fence = nullptr;
};

// Texture names the thread has made and not yet deleted, of every upload
// thread: they hold a picture's worth of memory each, handed out or idle.
std::atomic<int64_t> texturesAlive{0};

void forget(const Held& held)
{
    texturesAlive.fetch_sub(1, std::memory_order_relaxed);
    glDeleteSync(held.fence);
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
    std::vector<std::weak_ptr<Job>> ready; // finished and not yet taken, for stop()
    // Oldest first, each with the time it went idle; for every thread.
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
        glWaitSync(held.fence, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(held.fence);
        return handOutFrameTexture(held.id, held.size, [shared = shared, size = held.size](uint32_t id) {
            // Refilled only after the main context has done every draw asked
            // of it so far, those that read this picture included.
            const GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                if (!shared->stopped) {
                    shared->returned.push_back({id, size, drawn});
                    shared->wake.notify_one();
                    return;
                }
            }
            forget({id, size, drawn});
        });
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
            for (const Held& held : shared->returned)
                idle.emplace_back(held, now);
            shared->returned.clear();
            while (idle.size() > maxIdle || (!idle.empty() && now - idle.front().second >= idleLife)) {
                expired.push_back(idle.front().first);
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
                    // Refilled only once its last draws are done (a look at
                    // the fence, no wait).
                    for (auto it = idle.begin(); it != idle.end(); ++it) {
                        const Held& held = it->first;
                        if (held.size != size)
                            continue;
                        const GLenum drawn = glClientWaitSync(held.fence, 0, 0);
                        if (drawn == GL_ALREADY_SIGNALED || drawn == GL_CONDITION_SATISFIED) {
                            glDeleteSync(held.fence);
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
        glBindTexture(GL_TEXTURE_RECTANGLE, made.id);
        fillBoundFrameTexture(frame, fresh);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        made.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The main context waits for this fence: it must reach the GPU.
        glFlush();
        // This thread has no frames: an upload is its unit of work.
        if (glErrorChecks() == GlErrorChecks::OncePerFrame)
            checkGlErrorOfFrame();
        job->keepAlive.reset();
        job->frame.pixels = nullptr;

        const std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->counts.uploaded;
        shared->finished.notify_all();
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
    std::vector<Held> left;
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->running == 0) {
            shared->stopped = true;
            for (const auto& [held, since] : shared->idle)
                left.push_back(held);
            shared->idle.clear();
            left.insert(left.end(), shared->returned.begin(), shared->returned.end());
            shared->returned.clear();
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
    ownContext.reset();
    glFlush();
    context.release();
}

} // namespace kestrava::lumaweave
