#pragma once
// Two versions of one Live device that move each pixel by an amount read from
// another track's picture (the "displacementMap" input, "sidechains" index 0);
// without that picture the track's own picture is the map. Main thread.
//
// Displacement ("displacement", version 3): one channel of the map moves the
// pixel along "angle" (degrees) by (offset - weight) x amount; outside the
// frame the read follows "wrapmode" (0 transparent, 1 mirrored, 2 repeated,
// 3 the edge pixels, fractions blend, above 3 fading to transparent).
//
// DisplacementV2 ("displacement", version 2): each axis has its own channel,
// amount and offset (amounts and offsets sent in percent); "wrapmode" 1
// repeats the picture where the read leaves the frame.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Displacement : public Effect {
public:
    Displacement();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
    int32_t channel = 0; // 0-3 red, green, blue, alpha; 4-7 the colour's length
    float amount = 0.0f;
    float angle = 0.0f; // radians
    float offset = 0.5f;
    float wrapMode = 0.0f;
};

class DisplacementV2 : public Effect {
public:
    DisplacementV2();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
    ivec2 channel;
    vec2 amount;
    vec2 offset{0.5f, 0.5f};
    int32_t wrapMode = 0;
};
