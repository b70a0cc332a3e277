#pragma once
// The groups of built-in sources, each defined in its own file of this folder.
// BuiltinShaders puts them in table order; a group is listed there once its
// sources exist.
#include "renderer/BuiltinShaders.h"

#include <vector>

namespace kestrava::lumaweave::shaders {

// The processors' shaders, "pass.vert" and "hsl.glsl".
const std::vector<BuiltinShaderEntry>& commonEntries();
// Entries no code loads: the fluid-simulation passes, "test.frag" and "pass.frag".
const std::vector<BuiltinShaderEntry>& spareEntries();
// "brightnessContrast.frag", "colorcontrol.frag" and "hueSaturation.frag".
const std::vector<BuiltinShaderEntry>& colourEffectEntries();
// The crop, displacement, keyer, mask and hatch fragment shaders.
const std::vector<BuiltinShaderEntry>& keyingEntries();
// "gradient.frag" and "circleLine.frag".
const std::vector<BuiltinShaderEntry>& generatorEntries();
// The 27 blend-mode fragment shaders.
const std::vector<BuiltinShaderEntry>& blendModeEntries();
// The effects that move, blur or echo the picture: "bend.frag", "gaussian.frag",
// "feedback.frag", "mirror.frag", "pixelate.frag", "ray.frag", "transform.frag",
// "wavvy.frag" and "wavvy_2.frag".
const std::vector<BuiltinShaderEntry>& distortionEntries();
// "isfFallback.frag", opaque magenta for an ISF shader that cannot be used.
const std::vector<BuiltinShaderEntry>& isfEntries();

} // namespace kestrava::lumaweave::shaders
