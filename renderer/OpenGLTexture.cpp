/*
 * Creates or wraps a GL texture and works out the coordinates that sample its picture. The picture
 * size and the backing size are kept apart, so a picture may fill only a corner of its texture.
 * The constructors that issue GL calls leave their target unbound, so a caller must rebind
 * whatever it had there.
 */
#include "renderer/OpenGLTexture.h"

#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/PixelUploadScope.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

void setSamplingParameters(uint32_t target)
{
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // GL's default minifying filter for 2D textures expects mipmaps; with only level 0 present
    // such a texture would be incomplete and not sample its picture.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

OpenGLTexture::OpenGLTexture(const ivec2& size, const TextureFormat& format)
    : target(GL_TEXTURE_2D), width(size.x), height(size.y), backingWidth(size.x), backingHeight(size.y),
      floatingPoint(format.floatingPoint)
{
    flipped = format.flipped;
    // Null pixels reserve storage without filling it, so the contents are undefined until
    // something is drawn or uploaded.
    create(nullptr, GL_RGBA, false);
}

OpenGLTexture::OpenGLTexture(const void* pixels, uint32_t pixelFormat, const ivec2& size, const TextureFormat& format)
    : target(GL_TEXTURE_2D), width(size.x), height(size.y), backingWidth(size.x), backingHeight(size.y),
      floatingPoint(format.floatingPoint)
{
    flipped = format.flipped;
    create(pixels, pixelFormat, true);
}

// The scope must outlive glTexImage2D, which reads client memory under its settings. Tight rows
// need alignment 1: five 3-byte pixels take 15 bytes, but alignment 4 would make GL step 16.
void OpenGLTexture::create(const void* pixels, uint32_t pixelFormat, bool tightRows)
{
    GlErrorScope scope("texture creation");
    glGenTextures(1, &id);
    glBindTexture(target, id);
    setSamplingParameters(target);
    const PixelUploadScope upload(tightRows ? 1 : 4);
    glTexImage2D(target, 0, floatingPoint ? GL_RGBA32F : GL_RGBA, width, height, 0, pixelFormat,
                 floatingPoint ? GL_FLOAT : GL_UNSIGNED_BYTE, pixels);
    glBindTexture(target, 0);
}

OpenGLTexture::OpenGLTexture(uint32_t target_, uint32_t id_, bool external_) : id(id_), target(target_), external(external_)
{
    glBindTexture(target, id);
    setSamplingParameters(target);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    width = backingWidth = w;
    height = backingHeight = h;
    glBindTexture(target, 0);
}

OpenGLTexture::OpenGLTexture(uint32_t target_, uint32_t id_, const ivec2& size)
    : id(id_), target(target_), width(size.x), height(size.y), backingWidth(size.x), backingHeight(size.y),
      external(true)
{
}

OpenGLTexture::OpenGLTexture(uint32_t id_, const ivec2& picture, const ivec2& backing, TexelEncoding encoding_)
    : id(id_), target(GL_TEXTURE_2D), width(picture.x), height(picture.y), backingWidth(backing.x),
      backingHeight(backing.y), encoding(encoding_), external(true)
{
    flipped = true;
}

// Name 0 stands for no texture, and external names are left to their maker.
OpenGLTexture::~OpenGLTexture()
{
    if (id != 0 && !external && !AbandonGlObjects::active())
        glDeleteTextures(1, &id);
}

// A 1920x1080 picture in a 2048x1152 2D texture ends at 0.9375 both ways; flipped, it runs from
// 0.9375 down to 0 vertically. Rectangle textures keep plain texel counts.
FloatRect OpenGLTexture::getTexCoordRect() const
{
    float w = float(width), h = float(height);
    if (target == GL_TEXTURE_2D) {
        w = isInsideLargerTexture() ? w / float(backingWidth) : 1.0f;
        h = isInsideLargerTexture() ? h / float(backingHeight) : 1.0f;
    }
    return flipped ? FloatRect(0, h, w, 0) : FloatRect(0, 0, w, h);
}

// Linear filtering blends neighbours, so the bounds stop half a texel inside the edge. A picture 4
// texels wide in a backing of 8 gives 0.5/8 = 0.0625 to 3.5/8 = 0.4375. Flipping does not affect
// the result.
FloatRect OpenGLTexture::getTexelCentreBounds() const
{
    const float sx = target == GL_TEXTURE_2D ? 1.0f / float(backingWidth) : 1.0f;
    const float sy = target == GL_TEXTURE_2D ? 1.0f / float(backingHeight) : 1.0f;
    return FloatRect(0.5f * sx, 0.5f * sy, (float(width) - 0.5f) * sx, (float(height) - 0.5f) * sy);
}

int32_t maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

} // namespace kestrava::lumaweave
