#pragma once
// Turns the picture into a pen drawing: up to four layers of hatch lines at
// their own angles, each where the picture is darker than that layer's
// threshold, plus edge lines and a wiggle that makes the lines look drawn by
// hand. The device's parameters become float uniforms of the same name;
// names ending in "_c" are controls from which the angles and the animation
// time are computed, and those computed uniforms win over parameters of the
// same name. The animation does not restart on transport resets. Live device
// "hatch", version 1. Main thread.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <map>

class Hatch : public Effect {
public:
    // Every name a device sends is kept, so names from the network are
    // bounded; the device itself sends about fifty. Later new names are
    // taken and dropped.
    static constexpr size_t maxStoredNames = 256;

    Hatch();

    juce::String getTypeName() const override;
    // Takes every name.
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    float control(const char* name) const;

    kestrava::lumaweave::ShaderProcessor pass;
    // First values only: nothing reads the others.
    std::map<juce::String, float> controls;
    std::map<juce::String, float> uniformValues;
    // Double, so that the animation stays smooth after days of running.
    double timeAccumulator = 0.0;
    double lastFrameTime = 0.0;
};
