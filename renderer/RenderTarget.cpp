#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

namespace {
void coverWhole(const ivec2& size)
{
    glViewport(0, 0, size.x, size.y);
    glDisable(GL_SCISSOR_TEST);
}
} // namespace

void bindRenderTarget(uint32_t framebuffer, const ivec2& size)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    coverWhole(size);
}

void blitRenderTarget(uint32_t source, const IntRect& sourceArea, uint32_t destination, const ivec2& destinationSize,
                      const IntRect& destinationArea)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    coverWhole(destinationSize);
    glBlitFramebuffer(sourceArea.x1, sourceArea.y1, sourceArea.x2, sourceArea.y2, destinationArea.x1,
                      destinationArea.y1, destinationArea.x2, destinationArea.y2, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

} // namespace kestrava::lumaweave
