#pragma once
// Pictures crossing between the GPU and client memory, for frame sharing with
// other programs and live inputs:
// - PixelReadback reads 8-bit render targets back through a ring of pixel-pack
//   buffers, so a read overlaps the drawing that follows instead of stalling
//   on the GPU. A read is handed out as soon as the GPU has finished it: in the
//   same frame when it already has, else in a later one.
// - FrameTexture keeps one rectangle texture and refills it from client frames
//   while their size stays.
// Both own GL objects: made and destroyed with the renderer's context current.
// Main thread.
#include "renderer/Renderer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrava::lumaweave {

class PixelReadback {
public:
    // Rows from the bottom (OpenGL's order), blue-green-red-alpha, `stride` bytes apart.
    using Use = std::function<void(const uint8_t* rows, const ivec2& size, int32_t stride)>;

    PixelReadback();
    ~PixelReadback();
    PixelReadback(const PixelReadback&) = delete;
    PixelReadback& operator=(const PixelReadback&) = delete;

    // Starts reading the whole of an 8-bit target. Per frame; it waits only when
    // ringSize earlier reads are all still in flight (for the oldest, which is
    // then dropped).
    void start(const std::shared_ptr<Fbo>& source);
    // Hands the newest finished read to `use` and drops older finished ones.
    // Never waits; false when no read has finished.
    bool finish(const Use& use);

    static constexpr int ringSize = 3;

private:
    struct Slot;
    std::unique_ptr<Slot[]> slots;
    uint64_t started = 0;
};

class FrameTexture {
public:
    FrameTexture() = default;
    FrameTexture(const FrameTexture&) = delete;
    FrameTexture& operator=(const FrameTexture&) = delete;

    // The texture now holding `frame` (a flipped rectangle texture): the same
    // one while the frame size stays, a new one when it changes (holders of the
    // old one keep it). Empty when the frame is unusable. Per frame; it
    // allocates only when the size changes.
    std::shared_ptr<Texture> upload(const PixelFrame& frame);
    std::shared_ptr<Texture> current() const { return texture; }

private:
    std::shared_ptr<Texture> texture;
};

} // namespace kestrava::lumaweave
