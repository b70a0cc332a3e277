/*
 * Keeps upload textures that were let go of, so that later frames of the same size refill them
 * instead of allocating storage again. A texture is made by fill, comes back through add with its
 * frame's fence, and is handed out again by takeFor once that fence has signalled. Those that
 * expire or takeAll give out still exist, and count as alive, until forget deletes them. The byte
 * total moves with the list at every add and removal.
 */
#include "renderer/TextureRecycler.h"

#include "platform/memory/HeldMemory.h"
#include "renderer/FrameTexturePool.h"
#include "renderer/GlState.h"

#include <algorithm>
#include <atomic>

namespace kestrava::lumaweave {

namespace {

std::atomic<int64_t> texturesAlive{0};

// Four bytes a pixel, a negative side counting as 0: 1920 x 1080 gives 8294400.
size_t pixelBytes(const ivec2& size) { return size_t(std::max(size.x, 0)) * size_t(std::max(size.y, 0)) * 4; }

void countIdle(const ivec2& size, int64_t pieces)
{
    platform::held::add(platform::held::Holder::IdleUploadTextures, pieces * int64_t(pixelBytes(size)), pieces);
}

} // namespace

bool TextureRecycler::DrawnFence::signalled(uint64_t nanoseconds)
{
    if (done.load(std::memory_order_acquire))
        return true;
    // A timeout or a failed wait both count as not signalled and are not remembered, so the next
    // asker tries again.
    const GLenum state = glClientWaitSync(sync, 0, nanoseconds);
    const bool now = state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
    if (now)
        done.store(true, std::memory_order_release);
    return now;
}

void TextureRecycler::whenFrameDrawn(std::function<void(const std::shared_ptr<DrawnFence>&)> given)
{
    thread_local std::vector<std::function<void(const std::shared_ptr<DrawnFence>&)>> waiting;
    waiting.push_back(std::move(given));
    // Only the first caller registers the frame end; later ones just join its list.
    if (waiting.size() > 1)
        return;
    GlState::get().atFrameEnd([] {
        auto drawn = std::make_shared<DrawnFence>(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        // On its way now, not at whatever flush comes next: what waits for
        // it is free the sooner.
        glFlush();
        std::vector<std::function<void(const std::shared_ptr<DrawnFence>&)>> now;
        // Emptied before the calls: a callback that calls whenFrameDrawn again starts a new list
        // instead of growing the one being walked.
        now.swap(waiting);
        for (const auto& give : now)
            give(drawn);
    });
}

bool TextureRecycler::fill(GLuint& id, const PixelFrame& frame)
{
    const bool fresh = id == 0;
    if (fresh) {
        glGenTextures(1, &id);
        texturesAlive.fetch_add(1, std::memory_order_relaxed);
        platform::held::add(platform::held::Holder::UploadTextures,
                            int64_t(pixelBytes(ivec2{frame.width, frame.height})), 1);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, id);
    if (fillBoundFrameTexture(frame, fresh))
        return true;
    // Made without storage: refilled later, it would take no pixels.
    if (fresh) {
        // Carries the size counted above, so that the held bytes cancel out exactly.
        forget({id, ivec2{frame.width, frame.height}, nullptr});
        id = 0;
    }
    return false;
}

void TextureRecycler::forget(const Held& held)
{
    texturesAlive.fetch_sub(1, std::memory_order_relaxed);
    platform::held::add(platform::held::Holder::UploadTextures, -int64_t(pixelBytes(held.size)), -1);
    glDeleteTextures(1, &held.id);
}

int64_t TextureRecycler::alive() { return texturesAlive.load(std::memory_order_relaxed); }

void TextureRecycler::add(Held held, Clock::time_point since)
{
    bytes += pixelBytes(held.size);
    countIdle(held.size, 1);
    list.emplace_back(std::move(held), since);
}

TextureRecycler::Held TextureRecycler::takeFor(const ivec2& size, bool drawn)
{
    // The most recently let go of first: a playing clip refills the one its
    // last picture left, and one more it made once (a picture uploaded while
    // both before it were still out) stays idle until its life ends. Taken
    // oldest first, every texture ever made would keep its turn for good.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->first.size == size && (!drawn || !it->first.drawn || it->first.drawn->signalled())) {
            Held held = std::move(it->first);
            bytes -= pixelBytes(size);
            countIdle(size, -1);
            // A reverse iterator's base is one element further on: in A, B, C with `it` at B,
            // it.base() is C and std::next(it).base() is B.
            list.erase(std::next(it).base());
            return held;
        }
    return {};
}

std::shared_ptr<TextureRecycler::DrawnFence> TextureRecycler::stillDrawn(const ivec2& size) const
{
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->first.size == size)
            return it->first.drawn && !it->first.drawn->done ? it->first.drawn : nullptr;
    return nullptr;
}

void TextureRecycler::expire(Clock::time_point now, size_t keptBytes, std::vector<Held>& out)
{
    // Only the front is looked at, so textures must be added in order of `since`. With maxIdle 2,
    // three idle and bytes above keptBytes, one goes; the two left stay until their life ends.
    while (!list.empty() && ((list.size() > maxIdle && bytes > keptBytes) || now >= expiry(keptBytes))) {
        bytes -= pixelBytes(list.front().first.size);
        countIdle(list.front().first.size, -1);
        out.push_back(std::move(list.front().first));
        list.pop_front();
    }
}

TextureRecycler::Clock::time_point TextureRecycler::expiry(size_t keptBytes) const
{
    // Reads the front, so the list must not be empty; expire checks that first.
    return list.front().second + (keptBytes > 0 ? keptIdleLife : idleLife);
}

std::vector<TextureRecycler::Held> TextureRecycler::takeAll()
{
    std::vector<Held> all;
    for (auto& [held, since] : list) {
        countIdle(held.size, -1);
        all.push_back(std::move(held));
    }
    list.clear();
    bytes = 0;
    return all;
}

} // namespace kestrava::lumaweave
