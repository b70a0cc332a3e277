// Sections: Job and its five states (Queued, Uploading, Ready, Taken,
// Dropped); Shared, the queue and counts under one lock; Ticket, the caller's
// side of a job (take, hand-out, and the fence of the frame that let go);
// WorkTicket, the same for GL work of another kind (runWork);
// starting and stopping the threads, submit and uploadHere; the threads' loop
// (run), which recycles textures through TextureRecycler and, when stopping,
// deletes those not handed out.
#include "renderer/UploadThreads.h"

#include "foundation/Log.h"
#include "platform/memory/HeldMemory.h"
#include "renderer/FrameTexturePool.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/TextureRecycler.h"

#include <epoxy/gl.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kestrava::lumaweave {

namespace {
using DrawnFence = TextureRecycler::DrawnFence;
using Held = TextureRecycler::Held;

// A texture uploaded here is not left bound past the frame: an upload thread
// may delete it once idle, and a texture still bound to a context keeps its
// storage until unbound there. Within the frame it is handed out, so none
// can go, and its draw binds it again: one unbind when the frame closes
// serves every upload of the frame, and the draws' bindings on that unit.
void unbindAtFrameEnd()
{
    thread_local bool pending = false;
    if (pending)
        return;
    pending = true;
    GlState::get().atFrameEnd([] {
        pending = false;
        GlState::get().activeTexture(0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    });
}

// The picture an upload reads, held until it no longer needs it, and counted
// while held (held::UploadingPictures; its memory is its decoder's).
class PictureHeld {
public:
    explicit PictureHeld(std::shared_ptr<const void> held) : picture(std::move(held))
    {
        if (picture)
            platform::held::add(platform::held::Holder::UploadingPictures, 0, 1);
    }
    ~PictureHeld() { reset(); }
    PictureHeld(const PictureHeld&) = delete;
    PictureHeld& operator=(const PictureHeld&) = delete;
    void reset()
    {
        if (picture)
            platform::held::add(platform::held::Holder::UploadingPictures, 0, -1);
        picture.reset();
    }

private:
    std::shared_ptr<const void> picture;
};
} // namespace

struct UploadThreads::Job {
    enum class State { Queued, Uploading, Ready, Taken, Dropped };
    Job(const PixelFrame& frame, std::shared_ptr<const void> picture) : frame(frame), keepAlive(std::move(picture)) {}
    explicit Job(std::function<bool()> work) : keepAlive(nullptr), work(std::move(work)) {}
    PixelFrame frame;
    PictureHeld keepAlive; // the worker's once queued
    State state = State::Queued;           // under Shared::mutex
    Held texture;                          // once Ready
    std::function<bool()> work;            // in place of a frame; the thread running it lets go of it
    bool failed = false;                   // the work made nothing; under Shared::mutex
};

struct UploadThreads::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished; // a job left Queued, or the threads stopped
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<Held> returned;            // let go of on other threads, for the worker
    std::vector<Held> undrawn;             // let go of in this frame, waiting for its fence
    std::vector<std::weak_ptr<Job>> ready; // finished and not yet taken, for stop()
    // Each thread touches them with its own context current (their fences
    // go with them).
    TextureRecycler idle{maxIdle, idleLife, keptIdleLife};
    size_t keptIdleBytes = 0; // see keepIdleBytes
    int running = 0; // threads that have not ended
    bool stopping = false;
    bool stopped = false; // the last thread has ended
    Counts counts; // under mutex

    // Queued for a thread; false once stopping or while the queue is full.
    bool enqueue(std::shared_ptr<Job> job)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (stopping || stopped || queue.size() >= maxQueued)
                return false;
            queue.push_back(std::move(job));
        }
        wake.notify_one();
        return true;
    }

    // A take, `lock` holding mutex. Not started (the thread is behind,
    // behind other clips' uploads or starved): taken back at once, the caller
    // does it, and nothing is done twice or waited for. Under way: it ends
    // sooner than the caller could do it again, so it is waited for, a
    // bounded time. True when it is done and now Taken.
    bool take(std::unique_lock<std::mutex>& lock, Job& job)
    {
        if (job.state == Job::State::Queued) {
            job.state = Job::State::Dropped;
            ++counts.takenBack;
            return false;
        }
        finished.wait_for(lock, maxWaitForUpload, [&] { return job.state != Job::State::Uploading || stopped; });
        if (job.state != Job::State::Ready) {
            if (job.state == Job::State::Uploading) {
                ++counts.givenUp;
                job.state = Job::State::Dropped;
            }
            return false;
        }
        job.state = Job::State::Taken;
        ++counts.taken;
        return true;
    }
};

class UploadThreads::Ticket : public PendingTexture {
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
        return finishedLocked();
    }

    bool waitFinished(std::chrono::steady_clock::time_point until) const override
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->finished.wait_until(lock, until, [&] { return finishedLocked() || shared->stopped; });
    }

    std::shared_ptr<Texture> take() override
    {
        Held held;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            if (!shared->take(lock, *job))
                return {};
            held = job->texture;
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
                TextureRecycler::forget({id, size, nullptr});
            else if (first)
                TextureRecycler::whenFrameDrawn(
                    [shared](const std::shared_ptr<DrawnFence>& drawn) { giveUndrawnBack(*shared, drawn); });
        });
    }

    // Refilled only after the main context has done every draw asked of it
    // in this frame, those that read these pictures included: the frame's
    // one fence, after its draws.
    static void giveUndrawnBack(Shared& shared, const std::shared_ptr<DrawnFence>& drawn)
    {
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
            TextureRecycler::forget(held);
    }

private:
    // Under shared->mutex.
    bool finishedLocked() const { return job->state != Job::State::Queued && job->state != Job::State::Uploading; }

    std::shared_ptr<Shared> shared;
    std::shared_ptr<Job> job;
};

class UploadThreads::WorkTicket : public UploadThreads::PendingWork {
public:
    WorkTicket(std::shared_ptr<Shared> shared, std::shared_ptr<Job> job) : shared(std::move(shared)), job(std::move(job)) {}

    ~WorkTicket() override
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (job->state == Job::State::Ready)
            ++shared->counts.unused;
        if (job->state != Job::State::Taken)
            job->state = Job::State::Dropped;
    }

    Outcome take() override
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->take(lock, *job))
            return Outcome::Done;
        return job->failed ? Outcome::Failed : Outcome::NotDone;
    }

private:
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Job> job;
};

int UploadThreads::defaultThreads()
{
    cpu_set_t cores;
    const int allowed = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                         : int(std::thread::hardware_concurrency());
    return std::clamp(allowed / 2, 1, 3);
}

std::shared_ptr<UploadThreads> UploadThreads::start(const platform::EglSharedContext::Of& first, int threads)
{
    auto made = std::shared_ptr<UploadThreads>(new UploadThreads());
    std::string error;
    for (int i = 0; i < std::max(threads, 1); ++i) {
        auto context = platform::EglSharedContext::share(first, error);
        if (!context)
            break;
        made->workers.push_back({std::move(context), {}});
    }
    if (made->workers.empty()) {
        foundation::writeLine(foundation::LogRoad::JuceLog, "Frames are uploaded on the main thread: " + error);
        return nullptr;
    }
    made->shared->running = int(made->workers.size());
    for (auto& worker : made->workers)
        worker.thread = std::thread([uploads = made.get(), context = worker.context.get()] { uploads->run(*context); });
    return made;
}

UploadThreads::UploadThreads() : shared(std::make_shared<Shared>()) {}

UploadThreads::~UploadThreads() { stop(); }

void UploadThreads::stop()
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

std::shared_ptr<PendingTexture> UploadThreads::submit(const PixelFrame& frame, std::shared_ptr<const void> keepAlive)
{
    if (!isUploadable(frame))
        return nullptr;
    auto job = std::make_shared<Job>(frame, std::move(keepAlive));
    if (!shared->enqueue(job))
        return nullptr;
    return std::make_shared<Ticket>(shared, std::move(job));
}

std::shared_ptr<UploadThreads::PendingWork> UploadThreads::submitWork(std::function<bool()> work)
{
    auto job = std::make_shared<Job>(std::move(work));
    if (!shared->enqueue(job))
        return nullptr;
    return std::make_shared<WorkTicket>(shared, std::move(job));
}

void UploadThreads::keepIdleBytes(size_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->keptIdleBytes == bytes)
            return;
        shared->keptIdleBytes = bytes;
    }
    // Less room: what no longer fits goes now, not at the next upload.
    shared->wake.notify_one();
}

std::shared_ptr<Texture> UploadThreads::uploadHere(const PixelFrame& frame)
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
        auto& returned = shared->returned;
        if (const Held idle = shared->idle.takeFor(size, false); idle.id != 0) {
            held.id = idle.id;
        } else if (const auto back = std::find_if(returned.begin(), returned.end(),
                                                  [&](const Held& r) { return r.size == size; });
                   back != returned.end()) {
            held.id = back->id;
            returned.erase(back);
        }
    }
    GlErrorScope errors("frame upload");
    const bool fresh = held.id == 0;
    // On the unit the frame's end unbinds.
    GlState::get().activeTexture(0);
    const bool filled = TextureRecycler::fill(held.id, frame);
    unbindAtFrameEnd();
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (!filled || shared->stopped) {
        // Deleted by the last thread to end, or by the idle rule.
        if (held.id == 0)
            return {};
        if (shared->stopped)
            TextureRecycler::forget(held);
        else
            shared->idle.add(held, std::chrono::steady_clock::now());
        return {};
    }
    ++shared->counts.uploadedHere;
    shared->counts.made += fresh;
    return Ticket::handOut(shared, held);
}

UploadThreads::Counts UploadThreads::counts() const
{
    const std::lock_guard<std::mutex> lock(shared->mutex);
    Counts counts = shared->counts;
    counts.textures = uint64_t(std::max<int64_t>(TextureRecycler::alive(), 0));
    return counts;
}

void UploadThreads::run(platform::EglSharedContext& context)
{
    pthread_setname_np(pthread_self(), "lw-upload");
    if (!context.makeCurrent()) {
        foundation::writeLine(foundation::LogRoad::JuceLog, "An upload thread ends: its context cannot be made current");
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
        std::shared_ptr<TextureRecycler::DrawnFence> drawn;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            const auto woken = [&] {
                return shared->stopping || !shared->queue.empty() || !shared->returned.empty();
            };
            auto& idle = shared->idle;
            const size_t keptBytes = shared->keptIdleBytes;
            // Idle textures are deleted once their life is over, also when
            // no upload comes any more; woken too when the room shrinks.
            if (idle.empty())
                shared->wake.wait(lock, woken);
            else
                shared->wake.wait_until(lock, idle.expiry(keptBytes),
                                        [&] { return woken() || shared->keptIdleBytes < keptBytes; });
            if (shared->stopping)
                break;
            const auto now = std::chrono::steady_clock::now();
            for (Held& held : shared->returned)
                idle.add(std::move(held), now);
            shared->returned.clear();
            idle.expire(now, shared->keptIdleBytes, expired);
            if (!shared->queue.empty()) {
                job = std::move(shared->queue.front());
                shared->queue.pop_front();
                if (job->state != Job::State::Queued) {
                    job->keepAlive.reset(); // nobody wants it any more
                    job.reset();
                } else {
                    job->state = Job::State::Uploading;
                    if (!job->work) {
                        drawn = idle.stillDrawn(ivec2{job->frame.width, job->frame.height});
                        if (!drawn)
                            made.id = idle.takeFor(ivec2{job->frame.width, job->frame.height}).id;
                    }
                }
            }
        }
        for (const Held& held : expired)
            TextureRecycler::forget(held);
        expired.clear();
        if (!job)
            continue;
        if (job->work) {
            runWork(*job);
            continue;
        }
        if (drawn) {
            drawn->signalled(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(maxWaitForDrawn).count()));
            drawn.reset();
            const std::lock_guard<std::mutex> lock(shared->mutex);
            made.id = shared->idle.takeFor(ivec2{job->frame.width, job->frame.height}).id;
        }

        const PixelFrame& frame = job->frame;
        made.size = ivec2{frame.width, frame.height};
        GlErrorScope errors("frame upload");
        const bool fresh = made.id == 0;
        // Left bound: only this thread uses its context.
        const bool filled = TextureRecycler::fill(made.id, frame);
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
            if (made.id != 0)
                shared->idle.add(made, std::chrono::steady_clock::now());
            continue;
        }
        ++shared->counts.uploaded;
        shared->counts.made += fresh;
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
            shared->idle.add(made, std::chrono::steady_clock::now());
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
            left = shared->idle.takeAll();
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
        TextureRecycler::forget(held);
    // Their fences go while the context is still current.
    left.clear();
    ownContext.reset();
    glFlush();
    context.release();
}

void UploadThreads::runWork(Job& job)
{
    bool made = false;
    {
        GlErrorScope errors("upload work");
        made = job.work();
        // Complete before it is said to be, as a picture's upload.
        glFinish();
    }
    job.work = nullptr;
    const std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished.notify_all();
    if (made)
        ++shared->counts.uploaded;
    if (job.state == Job::State::Uploading) {
        job.state = made ? Job::State::Ready : Job::State::Dropped;
        job.failed = !made;
    } else if (made) {
        ++shared->counts.unused;
    }
}

} // namespace kestrava::lumaweave
