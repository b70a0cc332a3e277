#pragma once
// The set the compositor benchmarks draw: 8 MIDI tracks, each drawn by an
// instrument that fills its picture ("fill", registered by the benchmark) and
// processed by brightness and contrast, mixed into the master (id 1).
// Main thread, context current while the instrument renders.
#include "foundation/PluginManager.h"
#include "foundation/live/LiveState.h"
#include "plugins/VideoPlugin.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"

#include <epoxy/gl.h>

namespace bench_set {

class FillInstrument : public Instrument {
public:
    juce::String getTypeName() const override { return "FillInstrument"; }
    bool setParameter(const juce::String&, const std::shared_ptr<kestrava::foundation::live::DeviceParam>&) override
    {
        return false;
    }
    bool coversOutput() const override { return true; }

protected:
    void render(NoteList, const kestrava::foundation::live::TransportState&,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&) override
    {
        // Through the renderer's state owner, as an instrument of the renderer
        // would clear its picture.
        auto& state = kestrava::lumaweave::GlState::get();
        state.bindFramebuffer(static_cast<kestrava::lumaweave::OpenGLFbo&>(*output).getId());
        state.scissorTest(false);
        state.clearColor({0.1f, 0.05f, 0.02f, 1.0f});
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

inline std::shared_ptr<kestrava::foundation::live::Device> videoDevice(kestrava::foundation::live::LiveState& state,
                                                                       int64_t id,
                                                                       kestrava::foundation::live::DeviceRole role,
                                                                       const char* deviceClass, int32_t version)
{
    auto device = state.getOrCreateDevice(id);
    device->role = role;
    device->app = 1;
    device->isVideoDevice = true;
    device->isActive = true;
    device->deviceClass = deviceClass;
    device->version = version;
    return device;
}

inline void fill(kestrava::foundation::live::LiveState& state)
{
    using kestrava::foundation::live::DeviceRole;
    state.setMasterTrack(1);
    std::vector<int64_t> ids;
    for (int64_t id = 2; id < 10; ++id) {
        auto track = state.getOrCreateTrack(id);
        track->type = kestrava::foundation::live::TrackType::Midi;
        track->outputRoutingType = 0;
        track->volume = 0.85f;
        videoDevice(state, id * 10, DeviceRole::Instrument, "fill", 1);
        auto effect = videoDevice(state, id * 10 + 1, DeviceRole::Effect, "brightnessContrast", 2);
        effect->getOrCreateParam("brightness")->values = {0.9};
        effect->getOrCreateParam("contrast")->values = {1.1};
        state.setChainDevices(*track->deviceChain, {id * 10, id * 10 + 1});
        ids.push_back(id);
    }
    state.setTracks(ids);
}

} // namespace bench_set
