/*
 * Hands out the OpenGL objects behind the renderer's factory calls and keeps what they share: the
 * frame texture pool, the uploader and a table of programs. Targets and processors are new objects
 * on each call, frame textures come from the uploader or the pool, and programs are looked up
 * before one is compiled. The uploader starts when it is first asked for, so until then frames
 * come from the pool alone. clearWindow() and showInWindow() work on framebuffer 0.
 */
#include "renderer/OpenGLRenderer.h"

#include "renderer/FrameTexturePool.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLShader.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"
#include "renderer/UploadThreads.h"

#include <epoxy/gl.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace kestrava::lumaweave {

OpenGLRenderer::OpenGLRenderer()
    : framePool(std::make_shared<FrameTexturePool>()), context(platform::EglSharedContext::current())
{
    // Uploads inside a frame rely on them (GlState::pixelUnpack).
    unpackDefaults();
}

OpenGLRenderer::~OpenGLRenderer()
{
    // Callers of getTextureUploader() may still hold the uploader, so dropping this reference need
    // not end it; it is stopped explicitly.
    if (uploader)
        uploader->stop();
}

void OpenGLRenderer::FlushTextureCache() { framePool->trim(); }

ShaderProcessorImpl* OpenGLRenderer::CreateShaderProcessorImpl(const std::shared_ptr<Shader>& shader)
{
    // A raw pointer whose ownership passes to the caller, as with the other two processor
    // factories.
    return new OpenGLShaderProcessorImpl(shader);
}

BlendProcessorImpl* OpenGLRenderer::CreateBlendProcessorImpl()
{
    return new OpenGLBlendProcessorImpl();
}

PolygonProcessorImpl* OpenGLRenderer::CreatePolygonProcessorImpl()
{
    return new OpenGLPolygonProcessorImpl();
}

std::shared_ptr<Fbo> OpenGLRenderer::CreateFbo(const ivec2& size, const TextureFormat& format)
{
    return std::make_shared<OpenGLFbo>(size, format);
}

std::shared_ptr<Fbo> OpenGLRenderer::CreateFbo(const ivec2& size)
{
    // Differs from CreateFloatFbo() in the second format flag alone.
    return CreateFbo(size, TextureFormat{false, false});
}

std::shared_ptr<Fbo> OpenGLRenderer::CreateFloatFbo(const ivec2& size)
{
    return CreateFbo(size, TextureFormat{false, true});
}

std::shared_ptr<Texture> OpenGLRenderer::CreateTextureFromImage(const juce::Image::BitmapData& bitmap)
{
    // JUCE hands out ARGB, 3-byte RGB (JPEGs, PNGs without alpha) and alpha-only
    // images, each with its own pixel and line stride: repack them as tight
    // blue-green-red-alpha rows.
    const int width = bitmap.width, height = bitmap.height;
    // Multiplied as size_t, since an int product could overflow for large images. A 1920 x 1080
    // image takes 8,294,400 bytes.
    std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
    uint8_t* out = bgra.data();
    for (int y = 0; y < height; ++y) {
        // The output pointer moves 4 bytes per pixel whatever the source strides are, so rows
        // follow each other without padding.
        for (int x = 0; x < width; ++x, out += 4) {
            const uint8_t* in = bitmap.getPixelPointer(x, y);
            switch (bitmap.pixelFormat) {
            case juce::Image::ARGB: {
                const auto* p = reinterpret_cast<const juce::PixelARGB*>(in);
                // PixelARGB holds premultiplied colour, which is copied as it is.
                out[0] = p->getBlue(), out[1] = p->getGreen(), out[2] = p->getRed(), out[3] = p->getAlpha();
                break;
            }
            case juce::Image::RGB: {
                const auto* p = reinterpret_cast<const juce::PixelRGB*>(in);
                // The source has no alpha, so the pixel is made fully opaque.
                out[0] = p->getBlue(), out[1] = p->getGreen(), out[2] = p->getRed(), out[3] = 255;
                break;
            }
            case juce::Image::SingleChannel:
                // Premultiplied white at the mask's alpha, as JUCE converts it.
                out[0] = out[1] = out[2] = out[3] = in[0];
                break;
            case juce::Image::UnknownFormat:
            default:
                out[0] = out[1] = out[2] = out[3] = 0;
                break;
            }
        }
    }
    return std::make_shared<OpenGLTexture>(bgra.data(), GL_BGRA, ivec2{width, height}, TextureFormat{true, false});
}

std::shared_ptr<Texture> OpenGLRenderer::CreateTexture(const PixelFrame& frame)
{
    // While pictures are uploaded ahead, those the frame loop uploads itself
    // share their textures: a clip then holds two, whoever uploads.
    if (uploader && uploader->threadCount() > 0)
        if (auto texture = uploader->uploadHere(frame))
            return texture;
    // Reached when no uploader was started, when it has no threads, or when it returned no texture
    // for this frame.
    return framePool->take(frame);
}

std::shared_ptr<TextureUploader> OpenGLRenderer::getTextureUploader()
{
    if (!uploaderTried) {
        // Set before the start, so there is one attempt at most: later calls get whatever it gave,
        // even null. It uses the context stored at construction, not the one current now.
        uploaderTried = true;
        uploader = UploadThreads::start(context);
    }
    return uploader;
}

std::shared_ptr<Shader> OpenGLRenderer::CreateShader(const std::string& vertexName, const std::string& fragmentName)
{
    return program(OpenGLShader::From::Names, vertexName, fragmentName);
}

std::shared_ptr<Shader> OpenGLRenderer::CreateShaderFromSource(const std::string& vertexSource,
                                                               const std::string& fragmentSource)
{
    return program(OpenGLShader::From::Sources, vertexSource, fragmentSource);
}

std::shared_ptr<OpenGLShader> OpenGLRenderer::program(OpenGLShader::From from, const std::string& vertex,
                                                      const std::string& fragment)
{
    // The origin is part of the key, so a pair of names can't be mistaken for a pair of sources
    // with the same text.
    auto key = std::make_tuple(from, vertex, fragment);
    // lock() both tests the entry and keeps the program alive for the caller; an expired entry
    // falls through to a new compile.
    if (const auto found = programs.find(key); found != programs.end())
        if (auto alive = found->second.lock())
            return alive;
    // Compiled before the table is touched: if the constructor throws, the table stays as it was.
    // Pruning then also drops a dead entry under this same key before the new one goes in.
    auto made = std::make_shared<OpenGLShader>(from, vertex, fragment);
    for (auto it = programs.begin(); it != programs.end();)
        it = it->second.expired() ? programs.erase(it) : std::next(it);
    programs[std::move(key)] = made;
    return made;
}

std::shared_ptr<OpenGLShader> sharedProgram(OpenGLShader::From from, const std::string& vertex,
                                            const std::string& fragment)
{
    // The cast gives null both for no renderer and for one of another kind. The caller then gets a
    // program of its own, shared with nobody.
    if (auto* renderer = dynamic_cast<OpenGLRenderer*>(Renderer::get()))
        return renderer->program(from, vertex, fragment);
    return std::make_shared<OpenGLShader>(from, vertex, fragment);
}

void OpenGLRenderer::clearWindow(const ivec2& drawableSize)
{
    bindRenderTarget(0, drawableSize);
    GlState::get().clearColor({0, 0, 0, 1});
    glClear(GL_COLOR_BUFFER_BIT);
}

void OpenGLRenderer::showInWindow(const std::shared_ptr<Fbo>& picture, const ivec2& drawableSize)
{
    const auto& source = static_cast<const OpenGLFbo&>(*picture);
    blitRenderTarget(source.getId(), source.getBounds(), 0, drawableSize, {0, 0, drawableSize.x, drawableSize.y});
    // The blit leaves the picture bound for reading; this puts the binding back on the window.
    GlState::get().bindFramebuffer(0);
}

int32_t OpenGLRenderer::getMaxTextureSize() const
{
    return maxTextureSize();
}

} // namespace kestrava::lumaweave
