#include "renderer/HapFrameTexture.h"

#include "renderer/HapPixelBufferTexture.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/TextureRecycler.h"
#include "renderer/UploadThreads.h"

#include <mutex>
#include <vector>

namespace kestrava::lumaweave {

namespace {
using DrawnFence = TextureRecycler::DrawnFence;

// An upload thread waits at most this long for the draws of the frame that
// let a set go, so that a lost context cannot hold it for good: past it,
// nothing is written and the frame loop uploads the frame itself.
constexpr uint64_t kFenceWaitNanoseconds = 1000000000;
} // namespace

// The sets of one decoder, idle ones with the fence of the frame that let
// them go. Taken and given back on any thread; a set is deleted only by the
// main thread or an upload thread (a context of the share group current):
// idle ones when the owner goes, later ones as they come back.
struct HapFrameTexture::Sets {
    struct Idle {
        std::unique_ptr<HapPixelBufferTexture> set;
        std::shared_ptr<DrawnFence> drawn;
    };
    std::mutex mutex;
    std::vector<Idle> idle; // oldest first
    int count = 0;          // sets in existence
    bool closed = false;
    // Main thread: let go of in this frame, given back with its fence.
    std::vector<std::unique_ptr<HapPixelBufferTexture>> undrawn;

    static std::shared_ptr<Lease> take(const std::shared_ptr<Sets>& sets);
    void giveBack(std::unique_ptr<HapPixelBufferTexture> set, std::shared_ptr<DrawnFence> drawn);
    static void giveBackDrawn(const std::shared_ptr<Sets>& sets, std::unique_ptr<HapPixelBufferTexture> set);
};

// A set in use: being filled, or shown. Given back when its last holder (a
// picture, an upload, what prepare gave) lets go of it.
struct HapFrameTexture::Lease {
    std::shared_ptr<Sets> sets;
    std::unique_ptr<HapPixelBufferTexture> set;
    std::shared_ptr<DrawnFence> drawn; // draws to wait for before it is refilled
    bool shown = false;                // then let go of on the main thread

    ~Lease()
    {
        if (!set)
            return;
        if (shown)
            Sets::giveBackDrawn(sets, std::move(set));
        else
            sets->giveBack(std::move(set), std::move(drawn));
    }
};

// A frame under way on an upload thread; the ticket goes before the set.
struct HapFrameTexture::Ahead {
    std::shared_ptr<const platform::hap::Frame> frame;
    std::shared_ptr<Lease> lease;
    std::shared_ptr<UploadThreads::PendingWork> work;
};

std::shared_ptr<HapFrameTexture::Lease> HapFrameTexture::Sets::take(const std::shared_ptr<Sets>& sets)
{
    auto lease = std::make_shared<Lease>();
    lease->sets = sets;
    const std::lock_guard<std::mutex> lock(sets->mutex);
    if (sets->closed)
        return nullptr;
    if (!sets->idle.empty()) {
        // The oldest: its frame's draws are the likeliest done.
        lease->set = std::move(sets->idle.front().set);
        lease->drawn = std::move(sets->idle.front().drawn);
        sets->idle.erase(sets->idle.begin());
    } else if (sets->count < maxSets) {
        lease->set = std::make_unique<HapPixelBufferTexture>(); // its GL objects come with its first frame
        ++sets->count;
    } else {
        lease->sets.reset();
        return nullptr;
    }
    return lease;
}

void HapFrameTexture::Sets::giveBack(std::unique_ptr<HapPixelBufferTexture> set, std::shared_ptr<DrawnFence> drawn)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!closed) {
            idle.push_back({std::move(set), std::move(drawn)});
            return;
        }
    }
    // Deleted here, outside the lock: the owner went while it was in use.
}

void HapFrameTexture::Sets::giveBackDrawn(const std::shared_ptr<Sets>& sets, std::unique_ptr<HapPixelBufferTexture> set)
{
    if (sets->closed) // read on the main thread, which alone closes them
        return;
    sets->undrawn.push_back(std::move(set));
    if (sets->undrawn.size() > 1)
        return;
    // The frame's one fence after all its draws, those that read these sets
    // included, shared with every decoder and the upload threads' textures.
    TextureRecycler::whenFrameDrawn([weak = std::weak_ptr<Sets>(sets)](const std::shared_ptr<DrawnFence>& drawn) {
        const auto sets = weak.lock();
        if (!sets)
            return;
        const std::lock_guard<std::mutex> lock(sets->mutex);
        for (auto& undrawn : sets->undrawn)
            sets->idle.push_back({std::move(undrawn), drawn});
        sets->undrawn.clear();
    });
}

namespace {

// The first plane of a set as a picture, keeping the set from being refilled.
class PlanePicture : public OpenGLTexture {
public:
    PlanePicture(const HapPixelBufferTexture& upload, TexelEncoding encoding, std::shared_ptr<const void> lease)
        : OpenGLTexture(upload.textureName(0), {int32_t(upload.width()), int32_t(upload.height())},
                        {int32_t(upload.textureWidth(0)), int32_t(upload.textureHeight(0))}, encoding),
          lease(std::move(lease))
    {
    }

private:
    std::shared_ptr<const void> lease;
};

} // namespace

HapFrameTexture::HapFrameTexture(std::shared_ptr<UploadThreads> uploads)
    : sets(std::make_shared<Sets>()), uploadThreads(std::move(uploads))
{
}

HapFrameTexture::~HapFrameTexture()
{
    current.reset();
    std::vector<Sets::Idle> idle;
    {
        const std::lock_guard<std::mutex> lock(sets->mutex);
        sets->closed = true;
        idle.swap(sets->idle);
    }
    sets->undrawn.clear();
}

std::shared_ptr<void> HapFrameTexture::prepare(const std::shared_ptr<const platform::hap::Frame>& frame) const
{
    if (!uploadThreads || !frame)
        return nullptr;
    auto lease = Sets::take(sets);
    if (!lease)
        return nullptr;
    auto work = uploadThreads->submitWork([lease, frame] {
        if (lease->drawn) {
            if (!lease->drawn->signalled(kFenceWaitNanoseconds))
                return false;
            lease->drawn.reset();
        }
        lease->set->setDecodedFrame(frame);
        // Not left bound: a set may be deleted while this context lives on,
        // and a bound texture keeps its storage.
        glBindTexture(GL_TEXTURE_2D, 0);
        return lease->set->isValid();
    });
    if (!work)
        return nullptr;
    return std::make_shared<Ahead>(Ahead{frame, std::move(lease), std::move(work)});
}

std::shared_ptr<Texture> HapFrameTexture::picture(const std::shared_ptr<const platform::hap::Frame>& frame,
                                                  const std::shared_ptr<void>& prepared)
{
    if (!frame)
        return nullptr;
    if (frame == shownFrame && current)
        return current;

    std::shared_ptr<Lease> lease;
    if (const auto ahead = std::static_pointer_cast<Ahead>(prepared); ahead && ahead->frame == frame) {
        const auto outcome = ahead->work->take();
        if (outcome == UploadThreads::PendingWork::Outcome::Done) {
            lease = ahead->lease;
        } else if (outcome == UploadThreads::PendingWork::Outcome::Failed &&
                   ahead->lease->set->decodedFrame() == frame) {
            // Reported by the upload already; it would fail here alike.
            ++uploadCount;
            current.reset();
            shownFrame.reset();
            return nullptr;
        }
    }
    if (!lease) {
        lease = Sets::take(sets);
        if (!lease)
            return current;
        // The draws it waits for are this context's own, which come first.
        lease->drawn.reset();
        // Left bound: this context's next draw binds over it, with no call more.
        lease->set->setDecodedFrame(frame);
    }
    ++uploadCount;
    const HapPixelBufferTexture& upload = *lease->set;
    if (!upload.isValid()) {
        current.reset();
        shownFrame.reset();
        return nullptr;
    }
    // Clips of either kind may follow each other on one decoder.
    const bool ycocg = frame->codecType == platform::hap::kCodecHapQ || frame->codecType == platform::hap::kCodecHapQAlpha;
    const TexelEncoding encoding = ycocg ? TexelEncoding::ScaledYCoCg : TexelEncoding::Rgba;
    lease->shown = true;
    current = std::make_shared<PlanePicture>(upload, encoding, std::move(lease));
    shownFrame = frame;
    return current;
}

} // namespace kestrava::lumaweave
