#pragma once
// Flips the picture and folds it at a centre, so that the side below the
// centre is shown on both sides. Live device "mirror", version 2. Main thread.
#include "plugins/SinglePassEffect.h"

class Mirror : public SinglePassEffect {
public:
    Mirror();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;

private:
    bool mirrorHorizontal = false;
    bool mirrorVertical = false;
    vec2 center{0.5f, 0.5f};
    bool flipX = false;
    bool flipY = false;
};
