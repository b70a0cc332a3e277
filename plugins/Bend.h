#pragma once
// A lens-like swirl, pinch and zoom inside a regular polygon around a centre,
// the bent picture mixed with the unprocessed one by "dry" and "wet". Live
// device "bend", version 1. Main thread.
#include "plugins/SinglePassEffect.h"

class Bend : public SinglePassEffect {
public:
    Bend();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;

private:
    vec3 centerPos{0.0f, 0.0f, 0.0f};
    float dry = 1.0f;
    float wet = 1.0f;
    float angle = 0.0f;
    float size = 0.1f;
    float turn = 0.0f;
    float pinch = 0.0f;
    float ease = 0.0f;
    float amount = 0.0f;
    float zoom = 0.0f;
    float bright = 0.0f;
    float shape = 4.0f;
};
