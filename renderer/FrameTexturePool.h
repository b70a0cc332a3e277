#pragma once
// Textures for decoded video frames, reused by size: every playing clip hands
// over a new picture nearly every frame, and refilling a texture of the right
// size costs far less than making one. A texture handed out returns to the
// pool when its last holder lets go; at most `maxIdle` idle textures are kept
// (the oldest is deleted first), none idle for longer than `idleLife` once
// trim() or take() has run. Rarely made (once per renderer); take() and
// trim() are per frame. Main thread, the renderer's context current, also
// when a texture is released.
#include "renderer/Renderer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace kestrava::lumaweave {

// What every frame upload shares, on whichever thread uploads:
// whether a frame can be uploaded at all;
bool isUploadable(const PixelFrame& frame);
// writes it into the rectangle texture bound, allocating the storage first
// when `allocate` (a context current); false when a frame given by rows gave
// none (the texture's pixels are then not the frame's);
bool fillBoundFrameTexture(const PixelFrame& frame, bool allocate);
// and the texture name `id`, filled with a frame of `size`, handed out as a
// flipped rectangle texture (no GL call), whose name goes to `giveBack` when
// its last holder lets go (not while GL objects are abandoned: the name then
// belongs to a context that is not current).
std::shared_ptr<Texture> handOutFrameTexture(uint32_t id, const ivec2& size,
                                             std::function<void(uint32_t id)> giveBack);

class FrameTexturePool : public std::enable_shared_from_this<FrameTexturePool> {
public:
    static constexpr size_t maxIdle = 8;
    // Pictures come here only while the upload threads lag, or from stills
    // and live frames: a texture idle for longer serves no playing clip,
    // and each holds a picture's worth of memory.
    static constexpr std::chrono::milliseconds idleLife{500};

    ~FrameTexturePool();

    // A flipped BGRA rectangle texture filled from the frame with one upload;
    // empty when the frame is unusable.
    std::shared_ptr<Texture> take(const PixelFrame& frame);
    // Deletes the textures idle for longer than `idleLife`.
    void trim();
    size_t idleCount() const { return idle.size(); }

private:
    struct Idle {
        uint32_t id;
        ivec2 size;
        std::chrono::steady_clock::time_point since;
    };
    void giveBack(uint32_t id, const ivec2& size);
    void deleteOldest();

    std::deque<Idle> idle; // oldest first
};

} // namespace kestrava::lumaweave
