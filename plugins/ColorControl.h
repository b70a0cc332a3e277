#pragma once
// Colour control: per-channel gain (a negative gain inverts the channel) and
// curve (power 3^exponent), then up to three colourings by luminance (colours
// A, B, C given as hue, saturation, lightness), mixed with the unprocessed
// pixel by "dryWet". Live device "colorcontrol", version 1. Main thread.
#include "plugins/SinglePassEffect.h"

#include <cstdint>

class ColorControl : public SinglePassEffect {
public:
    ColorControl();

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;

private:
    float aH = 0.0f, aS = 0.0f, aL = 0.0f;
    float bH = 0.5f, bS = 0.5f, bL = 0.5f;
    float cH = 1.0f, cS = 1.0f, cL = 1.0f;
    int32_t colorizeA = 0, colorizeB = 0, colorizeC = 0;
    float rMult = 1.0f, gMult = 1.0f, bMult = 1.0f;
    float rPow = 0.0f, gPow = 0.0f, bPow = 0.0f;
    float separation = 1.0f;
    float keepLuma = 1.0f;
    float midPoint = 1.0f;
    bool linkPow = false;
    bool linkMult = false;
    float dryWet = 1.0f;
};
