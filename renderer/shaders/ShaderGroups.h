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
// "gradient.frag" and "circleLine.frag".
const std::vector<BuiltinShaderEntry>& generatorEntries();
// The 27 blend-mode fragment shaders.
const std::vector<BuiltinShaderEntry>& blendModeEntries();

} // namespace kestrava::lumaweave::shaders
