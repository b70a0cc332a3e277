#pragma once
// An Isf plugin run the way the compositor runs it, on shader files written by
// the test: device values through setParameter every frame, process with
// pictures of other tracks as taps, float pictures read back.
#include "foundation/TapKey.h"
#include "isf/Isf.h"
#include "tests/isf/IsfTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace isf_testing {

using Values = std::vector<std::pair<std::string, std::vector<juce::var>>>;

class IsfPluginTest : public IsfTest {
protected:
    void SetUp() override
    {
        IsfTest::SetUp();
        plugin = newPlugin();
        makePictures(size);
    }
    // The cases that are not about the pass-time guard give it limits no
    // draw reaches: a software renderer under a sanitizer on a loaded machine
    // takes over 250 ms for ordinary frames, several in a row.
    std::shared_ptr<Isf> newPlugin(const PassTimeGuard::Limits& limits = {1e9, 1e9, 1e9})
    {
        auto made = std::make_shared<Isf>();
        made->path = folder.folder();
        made->setPassTimeLimits(limits);
        return made;
    }
    // A gradient input and a float output of the size.
    void makePictures(const ivec2& newSize)
    {
        size = newSize;
        input = picture(size, gradient(size));
        output = renderer->CreateFloatFbo(size);
    }
    static vec4 gradientPixel(int x, int y) { return {0.05f + 0.1f * float(x), 0.1f + 0.2f * float(y), 0.3f, 1.0f}; }
    static std::vector<vec4> gradient(const ivec2& size)
    {
        std::vector<vec4> pixels;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                pixels.push_back(gradientPixel(x, y));
        return pixels;
    }
    void TearDown() override
    {
        plugin.reset();
        IsfTest::TearDown();
    }

    void send(const std::string& name, std::vector<juce::var> values)
    {
        auto param = std::make_shared<kestrava::foundation::live::DeviceParam>(name);
        param->values = std::move(values);
        EXPECT_TRUE(plugin->setParameter(name, param)) << name;
    }
    // One frame: every value the device holds, then the effect.
    void frame()
    {
        for (const auto& [name, list] : held)
            send(name, list);
        plugin->process(kestrava::foundation::live::TransportState(beat, 120.0f, 0.0, true), input, output, taps);
    }
    // Loads the shader named by its path and runs frames until its first
    // translation has been drawn.
    bool load(const std::string& fileName)
    {
        held.insert(held.begin(), {"isfPath", {juce::String(folder.path(fileName))}});
        frame();
        const std::string base = folder.path(fileName.substr(0, fileName.rfind('.')));
        const auto resource = IsfResourceCache::get(base);
        return resource != nullptr && reloadedAfter(*resource, 0.0);
    }
    // Frames until the resource's reload time leaves `time`, then one more frame.
    bool reloadedAfter(const IsfResource& resource, double time)
    {
        const bool ok = runUntil([&] { return resource.getReloadTime() != time; });
        frame();
        return ok;
    }

    std::shared_ptr<kestrava::lumaweave::Fbo> track(int64_t id, const std::shared_ptr<kestrava::lumaweave::Fbo>& picture)
    {
        taps[kestrava::foundation::tapKey(id, "Post FX")] = picture;
        return picture;
    }

    vec4 at(int x, int y = 0) const { return floatPixel(output, x, y); }
    static vec4 magenta() { return {1, 0, 1, 1}; }
    bool everyPixelIs(const vec4& colour, float tolerance = 2e-3f) const
    {
        for (const vec4& p : floatPixels(output))
            if (!nearPixel(p, colour, tolerance))
                return false;
        return true;
    }

    ShaderFolder folder;
    std::shared_ptr<Isf> plugin;
    ivec2 size{6, 2};
    std::shared_ptr<kestrava::lumaweave::Fbo> input;
    std::shared_ptr<kestrava::lumaweave::Fbo> output;
    TapBuffers taps;
    Values held;
    float beat = 0.0f;
};

} // namespace isf_testing
