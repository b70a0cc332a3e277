#pragma once
// Effects run the way the compositor runs them: a device on a track's chain,
// served by the plugin host (which hands it every parameter each frame), the
// track's picture in a double buffer going through the plugin. Plus the CPU
// side of the checks: small pictures as pixel lists, bilinear sampling with
// clamped edges as the GPU samples them, and comparison of pixel lists.
#include "foundation/PluginManager.h"
#include "plugins/Bend.h"
#include "plugins/Blur.h"
#include "plugins/Feedback.h"
#include "plugins/Mirror.h"
#include "plugins/Pixelate.h"
#include "plugins/Ray.h"
#include "plugins/Transform.h"
#include "plugins/Wavvy.h"
#include "renderer/DoubleBuffer.h"
#include "tests/plugins/PluginGlTest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace plugin_testing {

using Settings = std::vector<std::pair<std::string, juce::var>>;

// Each pixel holds its own texture coordinate in red and green: sampled
// anywhere inside the band of pixel centres the picture gives back the
// coordinate itself, so an effect's picture shows where it read from.
inline Picture coordinatePicture(const ivec2& size)
{
    Picture p{size, {}};
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            p.pixels.push_back({p.centre(x, y).x, p.centre(x, y).y, 0.0f, 1.0f});
    return p;
}

inline Picture uniformPicture(const ivec2& size, const vec4& colour)
{
    return {size, std::vector<vec4>(size_t(size.x * size.y), colour)};
}

inline vec4 lerp(const vec4& a, const vec4& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
inline vec4 scaled(const vec4& a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }
inline vec4 plus(const vec4& a, const vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

// Linear filtering with clamp-to-edge, as the effects' textures are set up.
inline vec4 sample(const Picture& p, const vec2& tc)
{
    const float fx = tc.x * float(p.size.x) - 0.5f, fy = tc.y * float(p.size.y) - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float tx = fx - float(x0), ty = fy - float(y0);
    auto texel = [&](int x, int y) { return p.at(std::clamp(x, 0, p.size.x - 1), std::clamp(y, 0, p.size.y - 1)); };
    return lerp(lerp(texel(x0, y0), texel(x0 + 1, y0), tx), lerp(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), tx), ty);
}

inline bool finite(const vec4& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

inline bool near(const vec4& a, const vec4& b, float tolerance)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance &&
           std::abs(a.w - b.w) <= tolerance;
}

// Every pixel within the tolerance of its expected value; failures name the pixel.
inline void expectPicture(const Picture& actual, const Picture& expected, float tolerance = 2e-3f)
{
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
    for (int y = 0; y < actual.size.y; ++y)
        for (int x = 0; x < actual.size.x; ++x)
            EXPECT_TRUE(near(actual.at(x, y), expected.at(x, y), tolerance))
                << "pixel (" << x << ", " << y << "): got " << describe(actual.at(x, y)) << ", expected "
                << describe(expected.at(x, y));
}

inline bool differs(const Picture& a, const Picture& b)
{
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (!near(a.pixels[i], b.pixels[i], 1e-3f))
            return true;
    return false;
}

// The expected picture: `formula` for every pixel centre.
template <typename Formula>
Picture expectedPicture(const ivec2& size, Formula formula)
{
    Picture p{size, {}};
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            p.pixels.push_back(formula(p.centre(x, y)));
    return p;
}

class EffectChainTest : public PluginGlTest {
protected:
    void SetUp() override
    {
        PluginGlTest::SetUp();
        manager.registerPlugin<Bend>("bend", 1);
        manager.registerPlugin<Feedback>("feedback", 2);
        manager.registerPlugin<Mirror>("mirror", 2);
        manager.registerPlugin<Pixelate>("pixelate", 3);
        manager.registerPlugin<Blur>("blur", 2);
        manager.registerPlugin<kestrava::lumaweave::Ray>("ray", 1);
        manager.registerPlugin<Transform>("transform", 3);
        manager.registerPlugin<Wavvy>("wavvy", 1);
        manager.registerPlugin<Wavvy_2>("wavvy", 2);
        track = state.getOrCreateTrack(1);
    }
    void TearDown() override
    {
        manager.clear();
        PluginGlTest::TearDown();
    }

    // The track's chain becomes these devices, each new (so each gets a new
    // plugin), with the settings given.
    void chainOf(const std::vector<std::pair<std::pair<const char*, int32_t>, Settings>>& devices)
    {
        chain.clear();
        std::vector<int64_t> ids;
        for (const auto& [kind, settings] : devices) {
            auto d = state.getOrCreateDevice(nextId);
            d->role = kestrava::foundation::live::DeviceRole::Effect;
            d->app = 1;
            d->isVideoDevice = true;
            d->isActive = true;
            d->deviceClass = kind.first;
            d->version = kind.second;
            chain.push_back(d);
            ids.push_back(nextId++);
            send(settings, chain.size() - 1);
        }
        state.setChainDevices(*track->deviceChain, ids);
    }
    void use(const char* deviceClass, int32_t version, const Settings& settings = {})
    {
        chainOf({{{deviceClass, version}, settings}});
    }
    // New values for a device of the chain, kept by it from then on.
    void send(const Settings& settings, size_t device = 0)
    {
        for (const auto& [name, value] : settings)
            chain.at(device)->getOrCreateParam(name)->values = {value};
    }

    // One frame as the compositor draws it: the host feeds the plugins, then
    // each effect draws from the read side of the track's buffer into the
    // write side, which then becomes the read side.
    Picture frame(const Picture& input, const kestrava::foundation::live::TransportState& transport = {},
                  bool use32bit = true)
    {
        manager.update(transport, state);
        DoubleBuffer buffer(input.size.x, input.size.y, "track", use32bit);
        picture(input.size, input.pixels)->blit(buffer.toBuffer());
        buffer.swap();
        for (const auto& d : chain) {
            auto effect = std::dynamic_pointer_cast<Effect>(manager.findPlugin(*d));
            EXPECT_NE(effect, nullptr) << d->deviceClass;
            if (effect == nullptr)
                continue;
            effect->process(transport, buffer.fromBuffer(), buffer.toBuffer(), {});
            buffer.swap();
        }
        return {input.size, floatPixels(buffer.fromBuffer())};
    }

    std::shared_ptr<kestrava::foundation::Plugin> plugin(size_t device = 0) const
    {
        return manager.findPlugin(*chain.at(device));
    }

    kestrava::foundation::PluginManager manager{{0, 1}};
    kestrava::foundation::live::LiveState state;
    std::shared_ptr<kestrava::foundation::live::Track> track;
    std::vector<std::shared_ptr<kestrava::foundation::live::Device>> chain;
    int64_t nextId = 100;
};

} // namespace plugin_testing
