#pragma once
// Where every draw, clear and blit of the code base binds its target. Each
// binding sets all the state the operation depends on and that another draw
// may have left behind: the framebuffer, the viewport over the whole target
// and the scissor test off (a scissor box left on cuts a clear or a blit down
// to that box). Nothing else in the code base binds a framebuffer for drawing.
// Both go through GlState: inside a frame, what is already set is not set again.
// Main thread, renderer's context current.
#include "foundation/Vectors.h"
#include "renderer/Rect.h"

#include <cstdint>

namespace kestrava::lumaweave {

// `framebuffer` (0 for a window's own) for drawing and reading, `size` pixels large.
void bindRenderTarget(uint32_t framebuffer, const ivec2& size);
// The same, with draws and clears cut down to `area` (scissored): the rest of
// the target keeps what it holds.
void bindRenderTarget(uint32_t framebuffer, const ivec2& size, const IntRect& area);

// Copies an area of `source` onto an area of `destination` (`destinationSize`
// pixels large), stretched with nearest-pixel sampling. Leaves `source` bound
// for reading and `destination` for drawing.
void blitRenderTarget(uint32_t source, const IntRect& sourceArea, uint32_t destination, const ivec2& destinationSize,
                      const IntRect& destinationArea);

} // namespace kestrava::lumaweave
