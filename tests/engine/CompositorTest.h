#pragma once
// A compositor (with its live link bound to ports of the test, never
// updated) on the headless context with a small Live set built in code:
// MIDI tracks whose test instrument fills its output with one colour, test
// effects (an affine colour map, a sidechain copier), Properties devices for
// track settings, and read-back of the master's pixels as floats.
#include "engine/LiveEngine.h"
#include "foundation/GlobalSettings.h"
#include "foundation/PluginManager.h"
#include "renderer/BuiltinShaders.h"
#include "tests/support/OscTestPeer.h"
#include "renderer/GlState.h"
#include "tests/renderer/RendererTest.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace compositor_testing {

using kestrava::foundation::PluginManager;
using kestrava::foundation::live::Chain;
using kestrava::foundation::live::Device;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::DeviceRole;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TrackType;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

inline vec4 colourParam(const DeviceParam& param)
{
    return {param.getFloat(0, 0), param.getFloat(1, 0), param.getFloat(2, 0), param.getFloat(3, 0)};
}

// Fills its output with the "colour" it was given (premultiplied RGBA).
class SolidInstrument : public Instrument {
public:
    juce::String getTypeName() const override { return "SolidInstrument"; }
    bool setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param) override
    {
        if (name != "colour")
            return false;
        colour = colourParam(*param);
        return true;
    }

protected:
    void render(NoteList, const TransportState&, std::shared_ptr<Fbo> output, const ImageMap&) override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<kestrava::lumaweave::OpenGLFbo&>(*output).getId());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(colour.x, colour.y, colour.z, colour.w);
        glClear(GL_COLOR_BUFFER_BIT);
        // GL calls from outside the renderer inside a frame.
        kestrava::lumaweave::GlState::get().forget();
    }

private:
    vec4 colour;
};

// rgb x "scale" + "offset"; alpha unchanged.
class AffineEffect : public Effect {
public:
    AffineEffect()
        : pass(kestrava::lumaweave::Renderer::get()->CreateShaderFromSource(
              kestrava::lumaweave::BuiltinShaders::getSource("pass.vert"), R"(#version 150
uniform sampler2D tex0;
uniform float scale;
uniform float offset;
in vec2 texCoord0;
out vec4 outColor;
void main()
{
    vec4 c = texture(tex0, texCoord0);
    outColor = vec4(c.rgb * scale + vec3(offset), c.a);
}
)"))
    {
    }
    juce::String getTypeName() const override { return "AffineEffect"; }
    bool setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param) override
    {
        if (name == "scale")
            scale = param->getFloat(0, 1);
        else if (name == "offset")
            offset = param->getFloat(0, 0);
        else
            return false;
        return true;
    }

protected:
    void render(const TransportState&, std::shared_ptr<Fbo> input, std::shared_ptr<Fbo> output,
                const ImageMap&) override
    {
        pass.setUniform("scale", scale);
        pass.setUniform("offset", offset);
        pass.setTexture("tex0", input->getTexture());
        pass.process(output);
    }

private:
    kestrava::lumaweave::ShaderProcessor pass;
    float scale = 1.0f;
    float offset = 0.0f;
};

// Shows its "image" input (the "Post FX" picture of the track id given in
// "sidechains"), or transparent black while it has none.
class SidechainEffect : public Effect {
public:
    juce::String getTypeName() const override { return "SidechainEffect"; }
    bool setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param) override
    {
        if (name != "sidechains")
            return false;
        bindSidechains(*param, {"image"});
        return true;
    }

protected:
    void render(const TransportState&, std::shared_ptr<Fbo>, std::shared_ptr<Fbo> output,
                const ImageMap& images) override
    {
        const auto image = images.find("image");
        if (image != images.end() && image->second)
            image->second->blit(output);
        else
            output->clear();
    }
};

class CompositorTest : public renderer_testing::RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The compositor's link talks only to this sink, on ports of this test.
        link.receivePortBase = sink.port();
        link.surfacePort = link.devicePortA = link.devicePortB = sink.port();
        newSet();
    }
    void TearDown() override
    {
        defaultBlendMode = 0;
        engine.reset();
        state.reset();
        RendererTest::TearDown();
    }

public:
    // The set builders are public for the tables of cases.

    // A new, empty set with its master (id 1, fader at 0 dB), drawn by a new
    // compositor (no buffers or taps left from an earlier set).
    void newSet()
    {
        engine.reset();
        engine = std::make_unique<LiveEngine>(link);
        engine->setup();
        plugins().registerPlugin<SolidInstrument>("solid", 1);
        plugins().registerPlugin<AffineEffect>("affine", 1);
        plugins().registerPlugin<SidechainEffect>("sidechain", 1);
        state = std::make_unique<LiveState>();
        state->setMasterTrack(1);
        state->masterTrack->volume = 0.85f;
        trackIds.clear();
        nextDeviceId = 1000;
    }

    // A track of the track list, output to the master, fader at 0 dB
    // (opacity 1), no devices. Tracks are listed in the order they are made.
    std::shared_ptr<Track> track(int64_t id, TrackType type)
    {
        auto t = state->getOrCreateTrack(id);
        t->type = type;
        t->name = "track " + juce::String(id);
        t->outputRoutingType = 0;
        t->volume = 0.85f;
        trackIds.push_back(id);
        state->setTracks(trackIds);
        return t;
    }
    // A MIDI track whose instrument fills it with `colour`.
    std::shared_ptr<Track> solidTrack(int64_t id, const vec4& colour)
    {
        auto t = track(id, TrackType::Midi);
        addDevice(*t->deviceChain, solid(colour));
        return t;
    }
    std::shared_ptr<Track> returnTrack(int64_t id)
    {
        std::vector<int64_t> ids;
        for (const auto& r : state->returnTracks)
            ids.push_back(r->id);
        ids.push_back(id);
        state->setReturnTracks(ids);
        auto r = state->findTrack(id);
        r->name = "return " + juce::String(id);
        r->outputRoutingType = 0;
        r->volume = 0.85f;
        return r;
    }
    // `child` joins `group` with its output into the group.
    static void group(const std::shared_ptr<Track>& child, const std::shared_ptr<Track>& group)
    {
        child->isGrouped = true;
        child->groupTrack = group->id;
        child->outputRoutingType = 5;
        child->outputRoutingTarget = group->id;
    }

    std::shared_ptr<Device> videoDevice(DeviceRole role, const char* deviceClass)
    {
        auto d = state->getOrCreateDevice(nextDeviceId++);
        d->role = role;
        d->app = 0;
        d->isVideoDevice = true;
        d->isActive = true;
        d->deviceClass = deviceClass;
        d->version = 1;
        d->name = deviceClass;
        return d;
    }
    std::shared_ptr<Device> solid(const vec4& colour)
    {
        auto d = videoDevice(DeviceRole::Instrument, "solid");
        d->getOrCreateParam("colour")->values = {colour.x, colour.y, colour.z, colour.w};
        return d;
    }
    std::shared_ptr<Device> affine(float scale, float offset)
    {
        auto d = videoDevice(DeviceRole::Effect, "affine");
        d->getOrCreateParam("scale")->values = {scale};
        d->getOrCreateParam("offset")->values = {offset};
        return d;
    }
    std::shared_ptr<Device> sidechain(int64_t trackId)
    {
        auto d = videoDevice(DeviceRole::Effect, "sidechain");
        d->getOrCreateParam("sidechains")->values = {int(trackId)};
        return d;
    }
    // A Properties device with (setting, value) pairs.
    std::shared_ptr<Device> properties(std::initializer_list<std::pair<const char*, juce::var>> settings)
    {
        auto d = state->getOrCreateDevice(nextDeviceId++);
        d->role = DeviceRole::Properties;
        d->isActive = true;
        for (const auto& [name, value] : settings)
            d->getOrCreateParam(name)->values = {value};
        return d;
    }
    // A rack of `role` whose chains are made by the caller.
    std::shared_ptr<Device> rack(DeviceRole role, const std::vector<std::shared_ptr<Chain>>& chains)
    {
        auto d = state->getOrCreateDevice(nextDeviceId++);
        d->role = role;
        d->isRack = true;
        d->isActive = true;
        d->name = "rack";
        std::vector<int64_t> ids;
        for (const auto& c : chains)
            ids.push_back(c->id);
        state->setDeviceChains(*d, ids);
        return d;
    }
    // A rack chain at volume 1 holding the devices.
    std::shared_ptr<Chain> chain(const std::vector<std::shared_ptr<Device>>& devices)
    {
        auto c = state->getOrCreateChain(nextDeviceId++);
        c->volume = 1.0f;
        for (const auto& d : devices)
            addDevice(*c, d);
        return c;
    }
    void addDevice(Chain& c, const std::shared_ptr<Device>& device)
    {
        std::vector<int64_t> ids;
        for (const auto& d : c.devices)
            ids.push_back(d->id);
        ids.push_back(device->id);
        state->setChainDevices(c, ids);
    }

    // One frame as the core draws it: the plugin host, then the compositor.
    void frame()
    {
        plugins().update(transport, *state);
        engine->draw(size, *state, transport);
    }
    std::shared_ptr<Fbo> master() const { return engine->findTrackBuffer(1)->toBuffer(); }
    // The master's centre pixel, 8-bit, as floats.
    vec4 masterPixel() const
    {
        const auto p = pixel(master(), size.x / 2, size.y / 2);
        return {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f};
    }

    // Pictures pass through 8-bit buffers.
    static constexpr float tolerance = 2.5f / 255.0f;

    static PluginManager& plugins() { return *kestrava::foundation::LiveEngineBase::getPluginManager(); }

    testing_support::OscTestPeer sink;
    kestrava::foundation::LinkConfig link;
    std::unique_ptr<LiveEngine> engine;
    std::unique_ptr<LiveState> state;
    TransportState transport{0.0f, 120.0f, 0.0, true};
    ivec2 size{8, 4};
    std::vector<int64_t> trackIds;
    int64_t nextDeviceId = 1000;
};

} // namespace compositor_testing
