#pragma once
// The OpenGL render target: a framebuffer with one colour texture at colour
// attachment 0. Owns its framebuffer unless made as external. Main thread,
// context current.
#include "renderer/OpenGLTexture.h"
#include "renderer/Renderer.h"

namespace kestrava::lumaweave {

class OpenGLFbo : public Fbo {
public:
    // A new target with a new 2D colour texture, cleared to opaque black.
    OpenGLFbo(const ivec2& size, const TextureFormat& format);
    // Wraps an existing framebuffer whose colour attachment 0 is a rectangle
    // texture (never deleted here); cleared to opaque black.
    OpenGLFbo(uint32_t framebuffer, const ivec2& size, bool external);
    ~OpenGLFbo() override;

    OpenGLFbo(const OpenGLFbo&) = delete;
    OpenGLFbo& operator=(const OpenGLFbo&) = delete;

    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    ivec2 getSize() const override { return {width, height}; }
    IntRect getBounds() const override { return {0, 0, width, height}; }
    void blit(const std::shared_ptr<Fbo>& dst) override;
    // Leaves this target bound for reading and dst for drawing.
    void blit(const std::shared_ptr<Fbo>& dst, const IntRect& sourceArea, const IntRect& destinationArea) override;
    std::shared_ptr<Texture> getTexture() const override { return texture; }
    bool isFloat() const override { return texture->isFloat(); }
    void clear() override;
    uint64_t drawStamp() const override;

    uint32_t getId() const { return id; }

private:
    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool external = false;
    std::shared_ptr<OpenGLTexture> texture;
};

} // namespace kestrava::lumaweave
