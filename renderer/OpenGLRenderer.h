#pragma once
// The renderer on an OpenGL 3.2 core context: the context current on the
// constructing thread when it is made (a window's, or a headless one in tests
// and benchmarks). Construction makes it the current Renderer; the owner keeps
// it uniquely and destroys it on that thread. Main thread, context current.
#include "platform/gl/EglSharedContext.h"
#include "renderer/OpenGLShader.h"
#include "renderer/Renderer.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace kestrava::lumaweave {

class FrameTexturePool;
class UploadThreads;

class OpenGLRenderer : public Renderer {
public:
    // Needs nothing but a current context; entry points come through libepoxy.
    OpenGLRenderer();
    ~OpenGLRenderer() override;

    void FlushTextureCache() override;
    ShaderProcessorImpl* CreateShaderProcessorImpl(const std::shared_ptr<Shader>& shader) override;
    BlendProcessorImpl* CreateBlendProcessorImpl() override;
    PolygonProcessorImpl* CreatePolygonProcessorImpl() override;
    std::shared_ptr<Fbo> CreateFbo(const ivec2& size, const TextureFormat& format) override;
    std::shared_ptr<Fbo> CreateFbo(const ivec2& size) override;
    std::shared_ptr<Fbo> CreateFloatFbo(const ivec2& size) override;
    std::shared_ptr<Texture> CreateTextureFromImage(const juce::Image::BitmapData& bitmap) override;
    std::shared_ptr<Texture> CreateTexture(const PixelFrame& frame) override;
    std::shared_ptr<TextureUploader> getTextureUploader() override;
    std::shared_ptr<Shader> CreateShader(const std::string& vertexName, const std::string& fragmentName) override;
    std::shared_ptr<Shader> CreateShaderFromSource(const std::string& vertexSource, const std::string& fragmentSource) override;
    int32_t getMaxTextureSize() const override;

    FrameTexturePool& getFrameTexturePool() { return *framePool; }

    // One program per pair of names or sources while any holder keeps it:
    // every processor of a shader shares it (each sets its own uniform
    // values at its pass), and it is compiled once, not per effect instance.
    // A file that changed gives other sources, so a new program; the old one
    // goes with its last holder. Throws as OpenGLShader's constructor.
    std::shared_ptr<OpenGLShader> program(OpenGLShader::From from, const std::string& vertex,
                                          const std::string& fragment);

    // The window's own framebuffer, `drawableSize` pixels large: cleared to
    // opaque black at the start of a frame, then the frame's picture stretched
    // over all of it.
    void clearWindow(const ivec2& drawableSize);
    void showInWindow(const std::shared_ptr<Fbo>& picture, const ivec2& drawableSize);

private:
    std::shared_ptr<FrameTexturePool> framePool;
    // The context current at construction: the one the uploads share.
    platform::EglSharedContext::Of context;
    std::shared_ptr<UploadThreads> uploader;
    bool uploaderTried = false;
    // Only live ones count; the dead are pruned whenever one is made, so the
    // table holds no more than the programs alive.
    std::map<std::tuple<OpenGLShader::From, std::string, std::string>, std::weak_ptr<OpenGLShader>> programs;
};

} // namespace kestrava::lumaweave
