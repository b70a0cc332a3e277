#pragma once
// Names of the 27 shader blend modes' built-in entries (modes 1-27; mode 0 "Additive" is
// fixed-function blending). Each entry is a full-screen pass fragment shader
// with samplers `baseTex` (the picture below) and `blendTex` (the layer) and
// the uniform `amount` (the layer's opacity). Built once, read-only after.
#include <string>

namespace kestrava::lumaweave {

// The entry name of blend mode 1-27; empty for any other number.
std::string blendModeShaderName(int mode);

} // namespace kestrava::lumaweave
