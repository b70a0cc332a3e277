/*
 * Binds framebuffers through GlState together with the viewport and scissor state that goes with
 * them, so that draws, clears and blits do not inherit a leftover scissor box.
 */
#include "renderer/RenderTarget.h"

#include "renderer/GlState.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

namespace {
void coverWhole(const ivec2& size)
{
    GlState& state = GlState::get();
    state.viewport(size);
    state.scissorTest(false);
}
} // namespace

void bindRenderTarget(uint32_t framebuffer, const ivec2& size)
{
    GlState::get().bindFramebuffer(framebuffer);
    coverWhole(size);
}

void bindRenderTarget(uint32_t framebuffer, const ivec2& size, const IntRect& area)
{
    GlState& state = GlState::get();
    state.bindFramebuffer(framebuffer);
    // The viewport still spans the whole target, so geometry keeps its position and scale; only
    // the scissor box limits which pixels change.
    state.viewport(size);
    state.scissorBox(area);
    state.scissorTest(true);
}

void blitRenderTarget(uint32_t source, const IntRect& sourceArea, uint32_t destination, const ivec2& destinationSize,
                      const IntRect& destinationArea)
{
    GlState& state = GlState::get();
    state.bindReadFramebuffer(source);
    state.bindDrawFramebuffer(destination);
    // The scissor test also cuts blits, so it must be off before the copy.
    coverWhole(destinationSize);
    glBlitFramebuffer(sourceArea.x1, sourceArea.y1, sourceArea.x2, sourceArea.y2, destinationArea.x1,
                      destinationArea.y1, destinationArea.x2, destinationArea.y2, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

} // namespace kestrava::lumaweave
