/*
 * Sets GL's pixel-unpack state for the length of a scope, so that an upload reads client memory
 * with the given alignment and row length. Outside a frame it saves each parameter, writes only
 * those that differ and puts them back at the end; inside one it goes through GlState instead.
 */
#include "renderer/PixelUploadScope.h"

#include "renderer/GlState.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

namespace {
// Matched by index with `wanted` and `saved`, so a change of order here must be made in `wanted`
// too.
const GLenum parameters[] = {
    GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS,
    GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST,
};
} // namespace

PixelUploadScope::PixelUploadScope(int32_t alignment, int32_t rowLength)
{
    static_assert(sizeof(parameters) / sizeof(parameters[0]) == parameterCount);
    // Inside a frame the renderer owns the state: nothing to read or put back.
    if (GlState::get().inFrame()) {
        GlState::get().pixelUnpack(alignment, rowLength);
        return;
    }
    const GLint wanted[parameterCount] = {alignment, rowLength, 0, 0, 0, 0, GL_FALSE, GL_FALSE};
    for (int i = 0; i < parameterCount; ++i) {
        glGetIntegerv(parameters[i], &saved[i]);
        changed[i] = saved[i] != wanted[i];
        if (changed[i])
            glPixelStorei(parameters[i], wanted[i]);
    }
    // With an unpack buffer bound, GL would take an upload's client pointer as an offset into that
    // buffer.
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &savedBuffer);
    if (savedBuffer != 0)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

PixelUploadScope::~PixelUploadScope()
{
    for (int i = 0; i < parameterCount; ++i)
        if (changed[i])
            glPixelStorei(parameters[i], saved[i]);
    if (savedBuffer != 0)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(savedBuffer));
}

} // namespace kestrava::lumaweave
