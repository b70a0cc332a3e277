#pragma once
// Stateless helpers shared by the renderer, the compositor, the clip players
// and the plugins: stretch-mode fitting, easing, colour conversion, wrap-mode
// weights, beat divisions, text replacement and two tests on render targets.
// Main thread (they touch no GL state themselves).
#include "foundation/Vectors.h"
#include "renderer/Rect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestrava::lumaweave {
class Fbo;
}

// How a picture of one size is placed in a target of another. The track
// setting "stretchmode" and the "defaultStretchMode" preference carry the value.
enum StretchMode : int32_t {
    ScaleToFit = 0,
    ScaleToFill = 1,
    StretchToFill = 2,
    OriginalSize = 3,
};

// Display name of a mode ("Scale To Fit" ...); modes outside 0-3 get "".
const char* stretchModeName(int32_t mode);

// Where the picture goes inside the target, in the target's pixels, centred.
// Modes outside 0-3 (settings arrive unchecked) fit as ScaleToFit.
FloatRect stretchRect(const ivec2& sourceSize, const ivec2& targetSize, StretchMode mode);
FloatRect scaleToFitRect(const ivec2& sourceSize, const ivec2& targetSize);

float easeOutQuint(float x);
float easeOutExpo(float x);

// Hue, saturation, lightness (0-1) to red, green, blue; the CPU twin of the
// "HSLToRGB" function of "hsl.glsl".
vec3 hslToRgb(const vec3& hsl);

// 1 - x at component a plus x at component b; indices outside 0-3 add nothing.
vec4 wrapModeWeights(int32_t a, int32_t b, float x);

// Note length in beats for divisions 0-9; any other index gives 1.
float beatDivision(int32_t index);

// Replaces every occurrence of a pattern; the search resumes after the
// inserted replacement, so a replacement that contains the pattern is never
// searched again. An empty pattern leaves the text unchanged.
std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement);

// Whether a scratch target must be made anew: missing, or of another size.
bool needsResize(const std::shared_ptr<kestrava::lumaweave::Fbo>& target, const ivec2& size);

// The picture stored under the name when present and not empty, else the fallback.
std::shared_ptr<kestrava::lumaweave::Fbo> imageOrFallback(
    const std::map<std::string, std::shared_ptr<kestrava::lumaweave::Fbo>>& images, const std::string& name,
    const std::shared_ptr<kestrava::lumaweave::Fbo>& fallback);
