#pragma once
// Turns the picture into a pen drawing: up to four layers of hatch lines at
// their own angles, each where the picture is darker than that layer's
// threshold, plus edge lines and a wiggle that makes the lines look drawn by
// hand. The device's parameters that the shader declares become float
// uniforms of the same name; those ending in "_c" are controls from which the
// angles and the animation time are computed, and those computed uniforms win
// over parameters of the same name. Any other name is taken and ignored, as
// the shader would ignore it. The animation does not restart on transport
// resets. Live device "hatch", version 1. Main thread.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Hatch : public Effect {
public:
    Hatch();

protected:
    bool setOtherParameter(const juce::String& name,
                           const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
    // Double, so that the animation stays smooth after days of running.
    double timeAccumulator = 0.0;
    double lastFrameTime = 0.0;
};
