#pragma once
// A renderer on the headless context, plus small float pictures: upload one
// from a list of pixels and read one back exactly (float targets).
#include "foundation/Plugin.h"
#include "renderer/Processors.h"
#include "tests/renderer/RendererTest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace plugin_testing {

// For test messages (gtest finds no stream operator for a global type).
inline std::string describe(const vec4& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ", " +
           std::to_string(p.w) + ")";
}

// Device parameters as the host hands them over: a name and its values.
using DeviceValues = std::vector<std::pair<std::string, std::vector<juce::var>>>;

inline void sendValues(kestrava::foundation::Plugin& plugin, const DeviceValues& values)
{
    for (const auto& [name, list] : values) {
        auto param = std::make_shared<kestrava::foundation::live::DeviceParam>(name);
        param->values = list;
        EXPECT_TRUE(plugin.setParameter(name, param)) << name;
    }
}

// The last value sent under a name, or the fallback.
inline float sentValue(const DeviceValues& values, const std::string& name, float fallback, size_t index = 0)
{
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (it->first == name && index < it->second.size())
            return float(double(it->second[index]));
    return fallback;
}

inline vec4 mix(const vec4& a, const vec4& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
inline vec4 operator*(const vec4& a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }

// GLSL's smoothstep, with a hard step at the first edge where the edges meet or cross.
inline float smoothStep(float e0, float e1, float x)
{
    if (!(e1 > e0))
        return x >= e0 ? 1.0f : 0.0f;
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A picture in client memory, bottom row first, sampled as the GPU samples
// a target's texture: bilinear, edges clamped.
struct Picture {
    ivec2 size;
    std::vector<vec4> pixels;

    vec4 at(int x, int y) const
    {
        x = std::clamp(x, 0, size.x - 1);
        y = std::clamp(y, 0, size.y - 1);
        return pixels[size_t(y * size.x + x)];
    }
    vec4 sample(const vec2& p) const
    {
        const float u = p.x * float(size.x) - 0.5f, v = p.y * float(size.y) - 0.5f;
        const int x = int(std::floor(u)), y = int(std::floor(v));
        const float fx = u - float(x), fy = v - float(y);
        return mix(mix(at(x, y), at(x + 1, y), fx), mix(at(x, y + 1), at(x + 1, y + 1), fx), fy);
    }
    // The texture coordinate of a pixel's centre, by index or position.
    vec2 centre(size_t i) const { return centre(int(i % size_t(size.x)), int(i / size_t(size.x))); }
    vec2 centre(int x, int y) const { return {(float(x) + 0.5f) / float(size.x), (float(y) + 0.5f) / float(size.y)}; }
};

inline bool nearPixel(const vec4& a, const vec4& b, float tolerance)
{
    auto ok = [&](float x, float y) { return std::abs(x - y) <= tolerance * std::max(1.0f, std::abs(y)); };
    return ok(a.x, b.x) && ok(a.y, b.y) && ok(a.z, b.z) && ok(a.w, b.w);
}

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

    std::shared_ptr<kestrava::lumaweave::Fbo> picture(const Picture& p) { return picture(p.size, p.pixels); }

    // Every pixel against its expected value.
    static void expectPixels(const std::vector<vec4>& actual, const std::vector<vec4>& expected, float tolerance)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_TRUE(nearPixel(actual[i], expected[i], tolerance))
                << "pixel " << i << ": got " << describe(actual[i]) << ", expected " << describe(expected[i]);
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
