#pragma once
// The OpenGL texture: a 2D or rectangle texture name with its size and format.
// Owns its GL name unless made as external. Main thread, context current.
#include "renderer/Renderer.h"

namespace kestrava::lumaweave {

// What a texel holds: colour, or Hap Q's scaled YCoCg (Co, Cg, scale, Y),
// which only a pass that knows it (the blend processor's) turns into colour.
enum class TexelEncoding { Rgba, ScaledYCoCg };

class OpenGLTexture : public Texture {
public:
    // A new empty 2D texture.
    OpenGLTexture(const ivec2& size, const TextureFormat& format);
    // Wraps an existing texture (target GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE);
    // its size is read from the GL, and its wrap and filter parameters are reset
    // to clamp-to-edge and linear.
    OpenGLTexture(uint32_t target, uint32_t id, bool external);
    // Wraps, without owning it and without a GL call, a texture of a known
    // size whose maker set its sampling (clamp-to-edge, linear): a per-frame
    // picture, where reading the size back would stall a threaded driver.
    OpenGLTexture(uint32_t target, uint32_t id, const ivec2& size);
    // Wraps, without owning it and without a GL call, a 2D texture of
    // `backing` texels whose top-left `picture` texels hold a picture rows
    // from the top (a decoded frame inside a larger plane texture). Passes
    // that sample it hold their coordinates inside the picture, so the unused
    // rest of the plane never bleeds into its edges.
    OpenGLTexture(uint32_t id, const ivec2& picture, const ivec2& backing, TexelEncoding encoding);
    // A new 2D texture filled from tightly packed client memory; `pixelFormat`
    // is the GL data format (GL_BGRA, GL_RGBA ...), bytes or floats by `format`.
    OpenGLTexture(const void* pixels, uint32_t pixelFormat, const ivec2& size, const TextureFormat& format);
    ~OpenGLTexture() override;

    OpenGLTexture(const OpenGLTexture&) = delete;
    OpenGLTexture& operator=(const OpenGLTexture&) = delete;

    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    ivec2 getSize() const override { return {width, height}; }
    IntRect getBounds() const override { return {0, 0, width, height}; }

    uint32_t getId() const { return id; }
    uint32_t getTarget() const { return target; }
    bool isFloat() const { return floatingPoint; }
    // The coordinates that address the whole texture: 0-1 for 2D textures,
    // texels for rectangle ones; upside down when flipped.
    FloatRect getTexCoordRect() const;
    // Whether the picture fills only part of the texture (see the plane form).
    bool isInsideLargerTexture() const { return backingWidth != width || backingHeight != height; }
    // The coordinates of the picture's outermost texel centres: sampling held
    // inside them never reads beyond the picture.
    FloatRect getTexelCentreBounds() const;
    TexelEncoding getEncoding() const { return encoding; }

    // Written by whoever makes a texture whose rows run from the top.
    bool flipped = false;

private:
    void create(const void* pixels, uint32_t pixelFormat, bool tightRows);

    uint32_t id = 0;
    uint32_t target = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t backingWidth = 0, backingHeight = 0;
    TexelEncoding encoding = TexelEncoding::Rgba;
    bool external = false;
    bool floatingPoint = false;
};

// Clamp-to-edge on S, T and R, linear filtering, no mipmaps: every texture's
// sampling, set on the bound texture of `target` when it is made.
void setSamplingParameters(uint32_t target);

// The largest width or height a texture may have on the current context.
int32_t maxTextureSize();

} // namespace kestrava::lumaweave
