#pragma once
// Turns decoded Hap frames into pictures without a pass of their own: the
// frame's compressed planes go to the GPU as they are (HapPixelBufferTexture)
// and the picture handed out is the first plane itself, sampled by the pass
// that draws it. Hap Q's plane holds scaled YCoCg (TexelEncoding), which the
// blend processor turns into colour as it draws; other passes must not be
// given such a picture. Made without GL (the first frame makes the GL
// objects); used and destroyed on the main thread with the renderer's context
// current. A picture stays drawable as long as it is held; its texels are
// those of the frame uploaded last.
#include <cstdint>
#include <memory>

namespace platform::hap {
struct Frame;
}

class HapPixelBufferTexture;

namespace kestrava::lumaweave {

class Texture;

class HapFrameTexture {
public:
    HapFrameTexture();
    ~HapFrameTexture();
    HapFrameTexture(const HapFrameTexture&) = delete;
    HapFrameTexture& operator=(const HapFrameTexture&) = delete;

    // The frame's picture, rows from the top; the frame shown last gives its
    // picture again without an upload. Empty without a frame or when its
    // upload fails (reported on the console). Per frame: one upload of the
    // compressed planes, no pass.
    std::shared_ptr<Texture> picture(const std::shared_ptr<const platform::hap::Frame>& frame);
    // Uploads so far: each rewrites the texels of every picture handed out.
    uint64_t uploads() const { return uploadCount; }

private:
    std::unique_ptr<HapPixelBufferTexture> upload;
    std::shared_ptr<Texture> current;
    uint64_t uploadCount = 0;
};

} // namespace kestrava::lumaweave
