#pragma once
// Light rays streaming from a point: bright (or, with "hiPass" 0, dark)
// pixels on the way to the light are summed with falling weights and added to
// the picture. Live device "ray", version 1. Main thread; reads the
// application clock every frame for the rays' jitter.
#include "plugins/SinglePassEffect.h"

namespace kestrava::lumaweave {

class Ray : public SinglePassEffect {
public:
    Ray();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void setUniforms(ShaderProcessor& shader) override;

private:
    vec3 lightPos{0.0f, 0.0f, 0.0f};
    float dry = 1.0f;
    float wet = 1.0f;
    float rayLength = 1.0f;
    float decay = 0.95f;
    float fadeIn = 0.0f;
    float lumThresh = 0.0f;
    int32_t hiPass = 0;
    float xyBend = 1.0f;
};

} // namespace kestrava::lumaweave
