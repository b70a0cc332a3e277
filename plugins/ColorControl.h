#pragma once
// Colour control: per-channel gain (a negative gain inverts the channel) and
// curve (power 3^exponent), then up to three colourings by luminance (colours
// A, B, C given as hue, saturation, lightness), mixed with the unprocessed
// pixel by "dryWet". Live device "colorcontrol", version 1. Main thread.
#include "plugins/SinglePassEffect.h"

class ColorControl : public SinglePassEffect {
public:
    ColorControl();

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
};
