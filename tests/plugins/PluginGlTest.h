#pragma once
// A renderer on the headless context, plus small float pictures: upload one
// from a list of pixels and read one back exactly (float targets).
#include "renderer/Processors.h"
#include "tests/renderer/RendererTest.h"

#include <vector>

namespace plugin_testing {

class PluginGlTest : public renderer_testing::RendererTest {
protected:
    // A float target of the size holding `pixels`, bottom row first.
    std::shared_ptr<kestrava::lumaweave::Fbo> picture(const ivec2& size, const std::vector<vec4>& pixels)
    {
        std::vector<float> data;
        for (const vec4& p : pixels)
            data.insert(data.end(), {p.x, p.y, p.z, p.w});
        auto texture = std::make_shared<kestrava::lumaweave::OpenGLTexture>(
            data.data(), GL_RGBA, size, kestrava::lumaweave::TextureFormat{false, true});
        auto target = renderer->CreateFloatFbo(size);
        kestrava::lumaweave::BlendProcessor().copy(target, texture, 1.0f);
        return target;
    }

    static std::vector<vec4> floatPixels(const std::shared_ptr<kestrava::lumaweave::Fbo>& fbo)
    {
        std::vector<float> v(size_t(fbo->getWidth() * fbo->getHeight() * 4));
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, idOf(fbo));
        glReadPixels(0, 0, fbo->getWidth(), fbo->getHeight(), GL_RGBA, GL_FLOAT, v.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
        std::vector<vec4> pixels;
        for (size_t i = 0; i < v.size(); i += 4)
            pixels.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
        return pixels;
    }
};

} // namespace plugin_testing
