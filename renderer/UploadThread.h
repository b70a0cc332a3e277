#pragma once
// The renderer's TextureUploader: a few threads, each with a context of its
// own in the renderer's share group, taking frames from one queue. Several,
// because a new texture's storage is allocated and faulted in page by page by
// the driver, CPU work that one thread does at a few hundred MB a second: a
// frame cache filling hundreds of frames at once spreads it over the cores.
// Each frame goes into a texture there and is complete
// (glFinish) before it is handed out; the frame loop then only draws it, with
// no fence to wait for. Textures the main thread lets go of in a frame come
// back with one fence of the main context made when the frame closes, and are
// refilled once that has signalled, so no upload overwrites a picture still
// being drawn. Bounded: at most `maxQueued`
// frames wait, `maxIdle` textures are kept idle for all threads together (the
// oldest deleted first), none for longer than `idleLife`.
// submit: any thread. start and stop: the main thread. take and letting go of
// taken textures: the main thread with the renderer's context current.
#include "platform/gl/EglSharedContext.h"
#include "renderer/Renderer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kestrava::lumaweave {

class UploadThread : public TextureUploader {
public:
    static constexpr size_t maxQueued = 64;
    static constexpr size_t maxIdle = 8;
    // An idle texture is refilled within a picture's time while its clip
    // plays; one idle longer belongs to no playing clip and is deleted.
    static constexpr std::chrono::milliseconds idleLife{500};
    // A take waits this long at most for an upload under way (one that has
    // not started is taken back at once), then leaves the picture to its
    // caller: half a frame at 60 Hz, several times what a 1080p upload takes
    // on a core of its own, so only a starved thread makes the frame wait.
    static constexpr std::chrono::milliseconds maxWaitForUpload{8};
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
    static std::shared_ptr<UploadThread> start(const platform::EglSharedContext::Of& context,
                                               int threads = defaultThreads());
    ~UploadThread() override;
    UploadThread(const UploadThread&) = delete;
    UploadThread& operator=(const UploadThread&) = delete;

    std::shared_ptr<PendingTexture> submit(const PixelFrame& frame, std::shared_ptr<const void> keepAlive) override;
    // Uploads `frame` on the calling thread into one of the textures the
    // upload threads keep, so that pictures the frame loop uploads itself
    // and those uploaded ahead share one set of textures (a clip needs two,
    // whoever uploads). Empty when the frame is unusable or once stopped.
    // Main thread, the renderer's context current; per frame.
    std::shared_ptr<Texture> uploadHere(const PixelFrame& frame);
    int threadCount() const override { return int(workers.size()); }

    // Since the start: pictures put into textures, and of those, handed out
    // to be drawn, and let go of unused (wasted); takes that found their
    // upload not started (taken back: the caller uploads it, once) or still
    // under way past the bound (given up: uploaded twice). And the textures
    // made by upload threads that exist now, handed out or idle; and the
    // pictures uploaded by uploadHere. Any thread.
    struct Counts {
        uint64_t uploaded = 0;
        uint64_t uploadedHere = 0;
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
    struct Worker {
        std::unique_ptr<platform::EglSharedContext> context;
        std::thread thread;
    };
    UploadThread();
    void run(platform::EglSharedContext& context);

    std::shared_ptr<Shared> shared;
    std::vector<Worker> workers;
};

} // namespace kestrava::lumaweave
