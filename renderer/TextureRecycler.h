#pragma once
// The textures the upload threads fill, kept for refilling. A texture the
// main thread lets go of comes back with one fence of the main context, made
// when that frame closes (DrawnFence), and is refilled only once the fence
// has signalled, so no upload overwrites a picture still being drawn. Idle
// ones are kept oldest first, within a count and a life, and beyond the
// count, while the owner leaves room (`keptBytes`), up to that many bytes of
// pixels for a longer life.
// Not locked: its owner's lock guards it. A thread that reads a fence or
// makes or deletes a texture has a context of the renderer's share group
// current.
#include "renderer/Renderer.h"

#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrava::lumaweave {

class TextureRecycler {
public:
    using Clock = std::chrono::steady_clock;

    // A fence of the main context after the draws of a frame: every texture
    // let go of in that frame may be refilled once it has signalled. Its last
    // holder deletes it, with a context of the share group current.
    struct DrawnFence {
        explicit DrawnFence(GLsync sync) : sync(sync) {}
        ~DrawnFence() { glDeleteSync(sync); }
        DrawnFence(const DrawnFence&) = delete;
        DrawnFence& operator=(const DrawnFence&) = delete;
        // Whether it has signalled, waiting up to `nanoseconds` for it. Once
        // one asker has seen it signalled, the others make no GL call: a
        // frame's fence is asked about by every texture and set it let go.
        // Any thread with a context of the share group current.
        bool signalled(uint64_t nanoseconds = 0);

        GLsync sync;
        std::atomic<bool> done{false};
    };

    // Main thread: `given` receives, when the frame open on this thread
    // closes, the one fence made after all its draws; every caller in a frame
    // gets the same one, so a frame makes one fence and one flush whatever
    // lets textures go in it. Outside a frame at once, with a fence of its own.
    static void whenFrameDrawn(std::function<void(const std::shared_ptr<DrawnFence>&)> given);

    // A texture, and the fence after which it may be refilled; none when it
    // was never handed out.
    struct Held {
        GLuint id = 0;
        ivec2 size;
        std::shared_ptr<DrawnFence> drawn;
    };

    // Fills texture `id` with the frame, making it first when `id` is 0; left
    // bound. False when the frame's pixels could not be had; a texture it
    // made for them is then deleted, and `id` is 0.
    static bool fill(GLuint& id, const PixelFrame& frame);
    static void forget(const Held& held);
    // Texture names made by fill and not yet forgotten, of every recycler:
    // they hold a picture's worth of memory each, handed out or idle. Any thread.
    static int64_t alive();

    TextureRecycler(size_t maxIdle, Clock::duration idleLife, Clock::duration keptIdleLife)
        : maxIdle(maxIdle), idleLife(idleLife), keptIdleLife(keptIdleLife)
    {
    }

    bool empty() const { return list.empty(); }
    void add(Held held, Clock::time_point since);
    // One of `size` that the main context no longer draws (`drawn`: its
    // fence says so; else the caller's own draws come first), the most
    // recently added first; id 0 when none. The calling thread's context
    // current (it may read a fence).
    Held takeFor(const ivec2& size, bool drawn = true);
    // The fence of the most recently added one of `size` while the main
    // context may still draw it; else empty. Waited for (outside the
    // owner's lock, without calling signalled), it lets takeFor refill that
    // one rather than an older one, which would then keep its turn for good.
    std::shared_ptr<DrawnFence> stillDrawn(const ivec2& size) const;
    // Moves into `out` those past their life or beyond both bounds: more
    // than `maxIdle` and more than `keptBytes` of pixels.
    void expire(Clock::time_point now, size_t keptBytes, std::vector<Held>& out);
    // When the oldest one goes; not empty().
    Clock::time_point expiry(size_t keptBytes) const;
    std::vector<Held> takeAll();

private:
    const size_t maxIdle;
    const Clock::duration idleLife;
    const Clock::duration keptIdleLife;
    std::deque<std::pair<Held, Clock::time_point>> list;
    size_t bytes = 0;
};

} // namespace kestrava::lumaweave
