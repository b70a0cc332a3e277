#pragma once
// The GPU abstraction everything draws through: the factory `Renderer`, the
// picture `Texture`, the render target `Fbo` and the compiled program `Shader`.
//
// One renderer is current at a time; its owner (the output view, or a test or
// benchmark) makes it on a current OpenGL 3.2 core context and destroys it.
// Everyone else reaches it through Renderer::get(). Textures, Fbos and shaders
// are handed out as shared pointers and live as long as their last holder; the
// processor back-ends are raw objects owned by the caller (the processor fronts).
// Main thread only, with the renderer's context current.
#include "foundation/Vectors.h"
#include "renderer/Rect.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrava::lumaweave {

struct TextureFormat {
    // Rows run from the top: texture coordinates are turned upside down.
    bool flipped = false;
    // 32-bit float RGBA storage instead of 8-bit RGBA.
    bool floatingPoint = false;
};

class Texture {
public:
    virtual ~Texture() = default;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual ivec2 getSize() const = 0;
    virtual IntRect getBounds() const = 0;
};

// A render target with one colour texture.
class Fbo {
public:
    virtual ~Fbo() = default;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual ivec2 getSize() const = 0;
    virtual IntRect getBounds() const = 0;
    // Copies this whole target onto the whole of dst, stretched with nearest-pixel sampling.
    virtual void blit(const std::shared_ptr<Fbo>& dst) = 0;
    virtual void blit(const std::shared_ptr<Fbo>& dst, const IntRect& sourceArea, const IntRect& destinationArea) = 0;
    // The colour texture, shared.
    virtual std::shared_ptr<Texture> getTexture() const = 0;
    virtual bool isFloat() const = 0;
    // Every pixel to transparent black.
    virtual void clear() = 0;
    // Another value once anything may have drawn into this target: an equal
    // stamp means its pixels are those it had. Main thread.
    virtual uint64_t drawStamp() const = 0;
};

// A compiled and linked program; users that need the program reach it through OpenGLShader.
class Shader {
public:
    virtual ~Shader() = default;
};

// A decoded picture in client memory: blue-green-red-alpha bytes, rows from the
// top, `lineStride` bytes apart. Camera and shared-memory frames arrive so.
// Or, with `rows` set instead of `pixels`, a picture kept as decoded (movie
// frames) that gives its BGRA rows when asked, on the thread that uploads
// it: `rows(first, count, lineStride)` points to rows [first, first + count),
// `lineStride` bytes apart, valid until its next call; nullptr when they cannot
// be had. So no BGRA copy of the picture is kept outside the texture.
struct PixelFrame {
    using Rows = std::function<const void*(int32_t first, int32_t count, int32_t& lineStride)>;
    PixelFrame() = default;
    PixelFrame(const void* pixels, int32_t width, int32_t height, int32_t lineStride)
        : pixels(pixels), width(width), height(height), lineStride(lineStride)
    {
    }
    PixelFrame(int32_t width, int32_t height, Rows rows) : width(width), height(height), rows(std::move(rows)) {}

    const void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t lineStride = 0;
    Rows rows;
};

// A frame on its way to the GPU on the renderer's upload thread.
class PendingTexture {
public:
    virtual ~PendingTexture() = default;
    // True once the upload has finished (or failed). Any thread.
    virtual bool isFinished() const = 0;
    // isFinished(), waiting for it until `until` at most. Any thread.
    virtual bool waitFinished(std::chrono::steady_clock::time_point until) const
    {
        (void)until;
        return isFinished();
    }
    // The flipped rectangle texture holding the frame, once its upload has
    // finished (an upload under way is waited for, a bounded time); else
    // empty: the caller uploads the frame itself, and the upload is abandoned
    // (one not yet started never happens).
    // At most once; main thread, the renderer's context current.
    virtual std::shared_ptr<Texture> take() = 0;
};

// Uploads frames off the main thread, ahead of their time, so that the frame
// loop only draws them.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    // Starts uploading `frame`, whose pixels `keepAlive` holds until the
    // upload no longer needs them. Empty when the frame is unusable, the
    // queue is full or the uploader has stopped. Any thread.
    virtual std::shared_ptr<PendingTexture> submit(const PixelFrame& frame, std::shared_ptr<const void> keepAlive) = 0;
    // Uploads that go on at once (threads taking from the queue).
    virtual int threadCount() const = 0;
    // Textures let go of may stay idle, to be refilled by uploads of their
    // size, up to `bytes` of pixels together besides the few every uploader
    // keeps: for a cache that lets go of many frames and soon makes others
    // of the same size, whose bound leaves these bytes. 0 (the start): only
    // the few. Main thread.
    virtual void keepIdleBytes(size_t bytes) { (void)bytes; }
};

class ShaderProcessorImpl;
class BlendProcessorImpl;
class PolygonProcessorImpl;

class Renderer {
public:
    // The current renderer; null while none exists.
    static Renderer* get();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    virtual ~Renderer();

    // Start of each frame's draw: frame textures idle for a while are deleted.
    virtual void FlushTextureCache() = 0;
    virtual ShaderProcessorImpl* CreateShaderProcessorImpl(const std::shared_ptr<Shader>& shader) = 0;
    virtual BlendProcessorImpl* CreateBlendProcessorImpl() = 0;
    virtual PolygonProcessorImpl* CreatePolygonProcessorImpl() = 0;
    // New targets start opaque black.
    virtual std::shared_ptr<Fbo> CreateFbo(const ivec2& size, const TextureFormat& format) = 0;
    virtual std::shared_ptr<Fbo> CreateFbo(const ivec2& size) = 0;
    virtual std::shared_ptr<Fbo> CreateFloatFbo(const ivec2& size) = 0;
    // Any JUCE image (ARGB, RGB or single channel, any line stride); a flipped 2D texture.
    virtual std::shared_ptr<Texture> CreateTextureFromImage(const juce::Image::BitmapData& bitmap) = 0;
    // A flipped rectangle texture holding the frame; empty when the frame is
    // unusable. Per frame: textures of a size are reused once let go of.
    virtual std::shared_ptr<Texture> CreateTexture(const PixelFrame& frame) = 0;
    // Uploads off the main thread, started on first use; empty where they
    // cannot be had (frames are then uploaded by CreateTexture). Stops with
    // the renderer. Main thread.
    virtual std::shared_ptr<TextureUploader> getTextureUploader() { return nullptr; }
    // From two names of the built-in table. Throws std::runtime_error for a
    // missing name, a preprocessor, compile or link error.
    virtual std::shared_ptr<Shader> CreateShader(const std::string& vertexName, const std::string& fragmentName) = 0;
    // From two GLSL sources; throws as CreateShader.
    virtual std::shared_ptr<Shader> CreateShaderFromSource(const std::string& vertexSource, const std::string& fragmentSource) = 0;
    // The largest width or height a texture may have; larger pictures cannot be shown.
    virtual int32_t getMaxTextureSize() const = 0;

protected:
    // Becomes the current renderer.
    Renderer();
};

} // namespace kestrava::lumaweave
