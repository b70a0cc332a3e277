#pragma once
// A GL test with an OpenGLRenderer current, float read-back for exact values,
// and capture of what the renderer writes to JUCE's logger. Uniforms set
// under a name no shader source mentions are logged, as in debug builds.
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/Processors.h"
#include "tests/support/GlTest.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace renderer_testing {

struct LogCapture : juce::Logger {
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.push_back(message.toStdString()); }
    std::vector<std::string> lines;
};

class RendererTest : public testing_support::GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        kestrava::lumaweave::ShaderProcessor::setUndeclaredUniformWarnings(true);
        renderer = std::make_unique<kestrava::lumaweave::OpenGLRenderer>();
    }
    void TearDown() override
    {
        renderer.reset();
        GlTest::TearDown();
    }

    static unsigned idOf(const std::shared_ptr<kestrava::lumaweave::Fbo>& fbo)
    {
        return static_cast<kestrava::lumaweave::OpenGLFbo&>(*fbo).getId();
    }
    static testing_support::Rgba8 pixel(const std::shared_ptr<kestrava::lumaweave::Fbo>& fbo, int x, int y)
    {
        return testing_support::readPixel(idOf(fbo), x, y);
    }
    // The stored value of a pixel as floats (exact for float targets).
    static vec4 floatPixel(const std::shared_ptr<kestrava::lumaweave::Fbo>& fbo, int x, int y);

    // The texture's level-0 pixels as RGBA bytes, first row first.
    static std::vector<testing_support::Rgba8> contents(const std::shared_ptr<kestrava::lumaweave::Texture>& texture)
    {
        const auto& gl = static_cast<const kestrava::lumaweave::OpenGLTexture&>(*texture);
        std::vector<testing_support::Rgba8> pixels(size_t(gl.getWidth() * gl.getHeight()));
        glBindTexture(gl.getTarget(), gl.getId());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(gl.getTarget(), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(gl.getTarget(), 0);
        return pixels;
    }

    // A float 2D texture filled with one colour.
    static std::shared_ptr<kestrava::lumaweave::Texture> solidTexture(const ivec2& size, const vec4& colour);

    std::unique_ptr<kestrava::lumaweave::OpenGLRenderer> renderer;
};

inline vec4 RendererTest::floatPixel(const std::shared_ptr<kestrava::lumaweave::Fbo>& fbo, int x, int y)
{
    float v[4] = {};
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, idOf(fbo));
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, v);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return {v[0], v[1], v[2], v[3]};
}

inline std::shared_ptr<kestrava::lumaweave::Texture> RendererTest::solidTexture(const ivec2& size, const vec4& colour)
{
    std::vector<float> pixels;
    for (int i = 0; i < size.x * size.y; ++i)
        pixels.insert(pixels.end(), {colour.x, colour.y, colour.z, colour.w});
    return std::make_shared<kestrava::lumaweave::OpenGLTexture>(pixels.data(), GL_RGBA, size,
                                                               kestrava::lumaweave::TextureFormat{false, true});
}

inline std::ostream& operator<<(std::ostream& os, const vec4& v)
{
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

inline bool nearVec(const vec4& a, const vec4& b, float tolerance = 1e-5f)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance &&
           std::abs(a.w - b.w) <= tolerance;
}

} // namespace renderer_testing
