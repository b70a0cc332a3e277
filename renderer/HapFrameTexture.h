#pragma once
// Turns decoded Hap frames into pictures without a pass of their own: the
// frame's compressed planes go to the GPU as they are (HapPixelBufferTexture)
// and the picture handed out is the first plane itself, sampled by the pass
// that draws it. Hap Q's plane holds scaled YCoCg (TexelEncoding), which the
// blend processor turns into colour as it draws; other passes must not be
// given such a picture. Made without GL (the first frame makes the GL
// objects); used and destroyed on the main thread with the renderer's context
// current.
// Each picture is a set of plane textures of its own, a few per decoder,
// reused from frame to frame. The frame a player's output says the next take
// will take is uploaded ahead on the renderer's upload threads (prepare), so
// that the frame loop only draws it; without upload threads, or when that
// upload is not done in time, the frame loop uploads the frame itself. A
// picture keeps its texels while it is held: a set is refilled only once no
// picture of it is held and the draws of the frame that let it go are done.
#include <cstdint>
#include <memory>

namespace platform::hap {
struct Frame;
}

namespace kestrava::lumaweave {

class Texture;
class UploadThreads;

class HapFrameTexture {
public:
    // How many plane-texture sets a decoder keeps at most: the picture shown,
    // the one a track may still hold in this frame, and one under way ahead.
    // With all in use a frame is not shown until one comes back.
    static constexpr int maxSets = 4;

    // `uploads`: where frames are uploaded ahead; none uploads every frame
    // on the frame loop.
    explicit HapFrameTexture(std::shared_ptr<UploadThreads> uploads = nullptr);
    ~HapFrameTexture();
    HapFrameTexture(const HapFrameTexture&) = delete;
    HapFrameTexture& operator=(const HapFrameTexture&) = delete;

    // Starts the upload of `frame` ahead of its take, into a set of its own;
    // what it returns goes with the frame to picture(). Empty without upload
    // threads or a free set. Any thread, without waiting (a HapOutput's
    // Prepare); may outlive this object.
    std::shared_ptr<void> prepare(const std::shared_ptr<const platform::hap::Frame>& frame) const;

    // The frame's picture, rows from the top; the frame shown last gives its
    // picture again without an upload. `prepared`: what prepare() gave for
    // it, if anything. Empty without a frame or when its upload fails
    // (reported on the console); the picture shown last while every set is
    // in use. Per frame: at most one upload of the compressed planes, no pass.
    std::shared_ptr<Texture> picture(const std::shared_ptr<const platform::hap::Frame>& frame,
                                     const std::shared_ptr<void>& prepared = nullptr);
    // Pictures made so far, by an upload here or ahead, failed ones included.
    uint64_t uploads() const { return uploadCount; }

private:
    struct Sets;
    struct Lease;
    struct Ahead;

    std::shared_ptr<Sets> sets;
    std::shared_ptr<UploadThreads> uploadThreads;
    std::shared_ptr<const platform::hap::Frame> shownFrame;
    std::shared_ptr<Texture> current;
    uint64_t uploadCount = 0;
};

} // namespace kestrava::lumaweave
