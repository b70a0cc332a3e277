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

protected:
    explicit Wavvy(const std::string& fragmentShader);

    void parameterReceived(size_t entry, bool changed) override;
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
    void setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader,
                          const kestrava::foundation::live::TransportState& transport,
                          const ivec2& inputSize) override;

private:
    kestrava::lumaweave::PhaseAccumulator progress;
    kestrava::lumaweave::PhaseAccumulator horizontalMove;
    kestrava::lumaweave::PhaseAccumulator verticalMove;
    float movement = 0.0f; // (2 x scale + 0.6) x 5 x the value, at its arrival
};

class Wavvy_2 : public Wavvy {
public:
    Wavvy_2();
};
