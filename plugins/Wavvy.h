#pragma once
// Displaces the picture with moving value noise. Three phases (the noise's
// progress and its horizontal and vertical drift) run at speeds the device
// sets, on the application clock, so they keep moving whether Live plays or
// not and never jump when a speed changes. `Wavvy` serves the Live device
// "wavvy" version 1 and `Wavvy_2` version 2; both draw the same picture.
// Main thread.
#include "plugins/SinglePassEffect.h"
#include "renderer/PhaseAccumulator.h"

class Wavvy : public SinglePassEffect {
public:
    Wavvy();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    explicit Wavvy(const std::string& fragmentShader);

    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
    void setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader,
                          const kestrava::foundation::live::TransportState& transport,
                          const ivec2& inputSize) override;

private:
    kestrava::lumaweave::PhaseAccumulator progress;
    kestrava::lumaweave::PhaseAccumulator horizontalMove;
    kestrava::lumaweave::PhaseAccumulator verticalMove;
    float amount = 0.0f;
    float scale = 0.0f;
    int32_t wrapA = 0;
    int32_t wrapB = 0;
    float wrapInterpolation = 0.0f;
    bool complex = false;
    float movement = 0.0f;
    float shape = 0.0f;
};

class Wavvy_2 : public Wavvy {
public:
    Wavvy_2();

    juce::String getTypeName() const override;
};
