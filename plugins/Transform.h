#pragma once
// Scales, moves and turns the picture about an anchor point; what falls
// outside the frame is filled by a mix of two edge modes (none, repeat,
// mirror, clamp). Live device "transform", version 3. Main thread.
#include "plugins/SinglePassEffect.h"

class Transform : public SinglePassEffect {
public:
    Transform();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;

private:
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool linkScale = false;
    float positionX = 0.0f;
    float positionY = 0.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float rotation = 0.0f; // radians
    int32_t wrapA = 0;
    int32_t wrapB = 0;
    float wrapInterpolation = 0.0f;
    float dryWet = 1.0f;
};
