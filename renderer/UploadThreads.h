#pragma once
// The renderer's TextureUploader: one to three threads (defaultThreads), each
// with a context of its own in the renderer's share group, taking frames from
// one queue. Several, because a new texture's storage is allocated and
// faulted in page by page by the driver, CPU work that one thread does at a
// few hundred MB a second: a frame cache filling hundreds of frames at once
// spreads it over the cores. Each frame goes into a texture there and is
// complete (glFinish) before it is handed out; the frame loop then only draws
// it, with no fence to wait for. Textures the main thread lets go of come
// back through a TextureRecycler, refilled only once the frame that drew them
// is done. Bounded: at most `maxQueued` frames wait, `maxIdle` textures are
// kept idle for all threads together (the oldest deleted first), none for
// longer than `idleLife`; beyond those, while keepIdleBytes has left room,
// textures up to that many bytes of pixels, each for at most `keptIdleLife`.
// submit: any thread. start and stop: the main thread. take and letting go of
// taken textures: the main thread with the renderer's context current.
#include "platform/gl/EglSharedContext.h"
#include "renderer/Renderer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kestrava::lumaweave {

class UploadThreads : public TextureUploader {
public:
    static constexpr size_t maxQueued = 64;
    static constexpr size_t maxIdle = 8;
    // An idle texture is refilled within a picture's time while its clip
    // plays; one idle longer belongs to no playing clip and is deleted.
    static constexpr std::chrono::milliseconds idleLife{500};
    // While a cache leaves room (keepIdleBytes): long enough for a cache
    // that let go of its frames to refill them all at another region or
    // file, also when a fill takes seconds under load. What it keeps is
    // bounded by that room, and goes within idleLife once there is none.
    static constexpr std::chrono::seconds keptIdleLife{10};
    // A take waits this long at most for an upload under way (one that has
    // not started is taken back at once), then leaves the picture to its
    // caller: half a frame at 60 Hz, several times what a 1080p upload takes
    // on a core of its own, so only a starved thread makes the frame wait.
    static constexpr std::chrono::milliseconds maxWaitForUpload{8};
    // An upload waits this long at most for the frame that drew the texture
    // its clip let go of last to finish, rather than refill an older one: a
    // playing clip then keeps taking turns between two, and a third goes
    // after `idleLife`. It runs ahead of its picture's time.
    static constexpr std::chrono::milliseconds maxWaitForDrawn{4};
    // In release builds the thread reads the GL error flag at most this
    // often (and when it stops): it has no frames, and a read per upload
    // would be a call per picture.
    static constexpr std::chrono::seconds errorReadInterval{1};

    // Half the cores the process may run on, 1 to 3: each thread holds a
    // context and a picture under way, and the frame loop and decoders need
    // the other cores.
    static int defaultThreads();
    // Uploads into textures of `context`'s share group, on `threads` threads
    // (fewer when not that many contexts can be made). Empty, after a line in
    // the log saying why, when no context sharing it can be made.
    static std::shared_ptr<UploadThreads> start(const platform::EglSharedContext::Of& context,
                                               int threads = defaultThreads());
    ~UploadThreads() override;
    UploadThreads(const UploadThreads&) = delete;
    UploadThreads& operator=(const UploadThreads&) = delete;

    std::shared_ptr<PendingTexture> submit(const PixelFrame& frame, std::shared_ptr<const void> keepAlive) override;
    // GL work of another kind (a Hap frame's compressed planes into textures
    // its caller keeps), run on an upload thread with its context current
    // and complete (glFinish) before it counts as done, so that the main
    // context draws what it filled with no wait. It returns whether it made
    // a picture, and is counted with the pictures. Letting go of the ticket
    // before it started drops it. The work, and what it holds, is let go of
    // on an upload thread (on the caller's, when not queued). Empty once
    // stopped or while the queue is full. Any thread; per frame.
    class PendingWork {
    public:
        enum class Outcome { Done, Failed, NotDone };
        virtual ~PendingWork() = default;
        // As PendingTexture::take: not started, dropped at once (NotDone,
        // the caller does it); under way, waited for up to maxWaitForUpload.
        // Main thread; once.
        virtual Outcome take() = 0;
    };
    std::shared_ptr<PendingWork> submitWork(std::function<bool()> work);
    // Uploads `frame` on the calling thread into one of the textures the
    // upload threads keep, so that pictures the frame loop uploads itself
    // and those uploaded ahead share one set of textures (a clip needs two,
    // whoever uploads). Empty when the frame is unusable or once stopped.
    // Main thread, the renderer's context current; per frame.
    std::shared_ptr<Texture> uploadHere(const PixelFrame& frame);
    int threadCount() const override { return int(workers.size()); }
    void keepIdleBytes(size_t bytes) override;

    // Since the start: pictures put into textures, and of those, handed out
    // to be drawn, and let go of unused (wasted); takes that found their
    // upload not started (taken back: the caller uploads it, once) or still
    // under way past the bound (given up: uploaded twice). And the textures
    // made by upload threads that exist now, handed out or idle; the
    // pictures uploaded by uploadHere; and how many uploads, of either kind,
    // had to make a new texture (its storage allocated and cleared by the
    // driver) rather than refill an idle one. Any thread.
    struct Counts {
        uint64_t uploaded = 0;
        uint64_t uploadedHere = 0;
        uint64_t made = 0;
        uint64_t taken = 0;
        uint64_t unused = 0;
        uint64_t takenBack = 0;
        uint64_t givenUp = 0;
        uint64_t textures = 0;
    };
    Counts counts() const;
    // Waits for the uploads under way; the last thread to end deletes every
    // texture not handed out. Later submits give nothing and pending uploads never finish
    // with a texture. Idempotent.
    void stop();

private:
    struct Job;
    struct Shared;
    class Ticket;
    class WorkTicket;
    struct Worker {
        std::unique_ptr<platform::EglSharedContext> context;
        std::thread thread;
    };
    UploadThreads();
    void run(platform::EglSharedContext& context);
    void runWork(Job& job);

    std::shared_ptr<Shared> shared;
    std::vector<Worker> workers;
};

} // namespace kestrava::lumaweave
