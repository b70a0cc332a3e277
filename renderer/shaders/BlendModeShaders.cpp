/*
 * Builds one fragment shader per blend mode from a table of 27 formulas and hands them out as
 * pairs of name and source. makeSource sets each formula in the same frame: version line, optional
 * colour-space include, uniforms, shared helper functions, blendResult, and a main that mixes base
 * and result by weight. blendModeEntries does this on its first call and keeps the strings in
 * static storage, since its entries point into them. blendModeShaderName turns a mode number into
 * a name from the same table, so the order of the rows ties the numbers to the shaders.
 */
#include "renderer/BlendModeShaders.h"
#include "renderer/shaders/ShaderGroups.h"

#include <string>

namespace kestrava::lumaweave {

namespace {

struct Mode {
    // Points at a string literal, so it can be copied into an entry as a bare pointer and stays
    // valid until exit.
    const char* name;
    bool usesHsl;   // includes "hsl.glsl" on line 2
    bool isMask;    // weighted by amount alone, not by the layer's alpha
    // Pasted unchanged between braces, so it has to be complete statements that end in a return.
    // It may call the helpers in dodgeAndBurn, but RGBToHSL and HSLToRGB only where usesHsl is
    // set.
    const char* result; // body of `vec3 blendResult(vec3 b, vec3 s)`
};

// Per-channel formulas. Comparisons with 0.5 are strict and the equality tests
// exact, as the look of each mode depends on them.
const Mode modes[27] = {
    {"blendModeAlpha.frag", false, false, "return s;"},
    {"blendModeMask.frag", false, true, "return b * dot(s, vec3(0.299, 0.587, 0.114));"},
    {"blendModeMaskAlpha.frag", false, false, "return b * dot(s, vec3(0.299, 0.587, 0.114));"},
    {"blendModeColorDodge.frag", false, false, "return colorDodge(b, s);"},
    {"blendModeColorBurn.frag", false, false, "return colorBurn(b, s);"},
    {"blendModeMultiply.frag", false, false, "return b * s;"},
    {"blendModeDifference.frag", false, false, "return abs(b - s);"},
    {"blendModeSubtract.frag", false, false, "return max(b - s, vec3(0.0));"},
    {"blendModeAverage.frag", false, false, "return (b + s) / 2.0;"},
    // A black layer channel would divide by zero: 0/0 is NaN, which no later
    // weighting can remove, so the divisor is kept just above zero.
    {"blendModeDivide.frag", false, false, "return b / max(s, vec3(1.0e-6));"},
    {"blendModeExclusion.frag", false, false, "return b + s - 2.0 * b * s;"},
    {"blendModeHue.frag", true, false,
     "vec3 base = RGBToHSL(b); vec3 layer = RGBToHSL(s); return HSLToRGB(vec3(layer.x, base.y, base.z));"},
    {"blendModeSaturation.frag", true, false,
     "vec3 base = RGBToHSL(b); vec3 layer = RGBToHSL(s); return HSLToRGB(vec3(base.x, layer.y, base.z));"},
    {"blendModeColor.frag", true, false,
     "vec3 base = RGBToHSL(b); vec3 layer = RGBToHSL(s); return HSLToRGB(vec3(layer.x, layer.y, base.z));"},
    {"blendModeLuminosity.frag", true, false,
     "vec3 base = RGBToHSL(b); vec3 layer = RGBToHSL(s); return HSLToRGB(vec3(base.x, base.y, layer.z));"},
    {"blendModeDarken.frag", false, false, "return min(s, b);"},
    {"blendModeLinearBurn.frag", false, false, "return max(b + s - 1.0, vec3(0.0));"},
    {"blendModeLighten.frag", false, false, "return max(s, b);"},
    {"blendModeScreen.frag", false, false, "return 1.0 - (1.0 - b) * (1.0 - s);"},
    {"blendModeLinearDodge.frag", false, false, "return min(b + s, vec3(1.0));"},
    {"blendModeOverlay.frag", false, false,
     "vec3 r; for (int i = 0; i < 3; ++i) r[i] = b[i] > 0.5 ? 1.0 - 2.0 * (1.0 - b[i]) * (1.0 - s[i]) : 2.0 * b[i] * s[i]; return r;"},
    {"blendModeSoftLight.frag", false, false,
     "vec3 r; for (int i = 0; i < 3; ++i) r[i] = b[i] > 0.5 ? sqrt(b[i]) * (2.0 * s[i] - 1.0) + 2.0 * b[i] * (1.0 - s[i])"
     " : 2.0 * b[i] * s[i] + b[i] * b[i] * (1.0 - 2.0 * s[i]); return r;"},
    {"blendModeHardLight.frag", false, false,
     "vec3 r; for (int i = 0; i < 3; ++i) r[i] = s[i] > 0.5 ? 1.0 - 2.0 * (1.0 - s[i]) * (1.0 - b[i]) : 2.0 * s[i] * b[i]; return r;"},
    {"blendModeVividLight.frag", false, false, "return vividLight(b, s);"},
    {"blendModeLinearLight.frag", false, false,
     "vec3 r; for (int i = 0; i < 3; ++i) r[i] = s[i] < 0.5 ? max(b[i] + 2.0 * s[i] - 1.0, 0.0) : min(b[i] + 2.0 * (s[i] - 0.5), 1.0); return r;"},
    {"blendModePinLight.frag", false, false,
     "vec3 r; for (int i = 0; i < 3; ++i) r[i] = s[i] < 0.5 ? min(2.0 * s[i], b[i]) : max(2.0 * (s[i] - 0.5), b[i]); return r;"},
    {"blendModeHardMix.frag", false, false,
     "vec3 v = vividLight(b, s); vec3 r; for (int i = 0; i < 3; ++i) r[i] = v[i] < 0.5 ? 0.0 : 1.0; return r;"},
};

// Goes into each blend source, used or not, ahead of blendResult, because GLSL wants a function
// declared before its call; for the same reason the scalar versions precede the vec3 ones. The
// exact tests for 1 and 0 keep the divisors from being zero. vividLight splits at s = 0.5: with b
// = 0.6, s = 0.25 burns with 0.5 and gives 1 - 0.4 / 0.5 = 0.2, while s = 0.75 dodges with 0.5 and
// gives 0.6 / 0.5, capped at 1.
const char* const dodgeAndBurn = R"(float colorDodge(float b, float s) { return s == 1.0 ? 1.0 : min(b / (1.0 - s), 1.0); }
float colorBurn(float b, float s) { return s == 0.0 ? 0.0 : max(1.0 - (1.0 - b) / s, 0.0); }
vec3 colorDodge(vec3 b, vec3 s) { return vec3(colorDodge(b.r, s.r), colorDodge(b.g, s.g), colorDodge(b.b, s.b)); }
vec3 colorBurn(vec3 b, vec3 s) { return vec3(colorBurn(b.r, s.r), colorBurn(b.g, s.g), colorBurn(b.b, s.b)); }
vec3 vividLight(vec3 b, vec3 s)
{
    vec3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = s[i] < 0.5 ? colorBurn(b[i], 2.0 * s[i]) : colorDodge(b[i], 2.0 * (s[i] - 0.5));
    return r;
}
)";

std::string makeSource(const Mode& mode)
{
    std::string source = "#version 150\n";
    // The include is not core GLSL 1.50, so it has to be expanded before the text reaches a
    // compiler. It must follow the version line, which GLSL wants ahead of all other code.
    if (mode.usesHsl)
        source += "#include \"hsl.glsl\"\n";
    source += R"(
uniform sampler2D baseTex;
uniform sampler2D blendTex;
uniform float amount;
in vec2 texCoord0;
out vec4 outColor;

)";
    source += dodgeAndBurn;
    source += "\nvec3 blendResult(vec3 b, vec3 s)\n{\n    ";
    source += mode.result;
    source += "\n}\n\nvoid main()\n{\n"
              "    vec4 base = texture(baseTex, texCoord0);\n"
              "    vec4 blend = texture(blendTex, texCoord0);\n";
    // With amount 0.5 and a layer alpha of 0.4, an ordinary mode weighs its result 0.2 and the
    // mask mode 0.5, so the mask mode also acts where the layer is transparent.
    source += mode.isMask ? "    float weight = amount;\n" : "    float weight = amount * blend.a;\n";
    // A layer pixel of no weight leaves the base untouched, whatever its result.
    source += "    outColor.rgb = weight == 0.0 ? base.rgb : mix(base.rgb, blendResult(base.rgb, blend.rgb), weight);\n"
              "    outColor.a = clamp(blend.a + base.a, 0.0, 1.0);\n"
              "}\n";
    return source;
}

} // namespace

namespace shaders {
// The two statics are initialised in the order written, and entries reads sources, so their order
// must stay. The language runs each initialiser once, even if several threads make the first call
// together.
const std::vector<BuiltinShaderEntry>& blendModeEntries()
{
    // The sources are assembled once and live until exit, so the table can
    // hold plain pointers into them.
    static const std::vector<std::string> sources = [] {
        std::vector<std::string> list;
        for (const auto& mode : modes)
            list.push_back(makeSource(mode));
        return list;
    }();
    // Names and sources pair up by index, as sources was filled in the order of modes. c_str() is
    // taken only once sources is complete: a vector that still grew could move its strings and
    // leave the pointers dangling.
    static const std::vector<BuiltinShaderEntry> entries = [] {
        std::vector<BuiltinShaderEntry> list;
        for (size_t i = 0; i < sources.size(); ++i)
            list.push_back({modes[i].name, sources[i].c_str()});
        return list;
    }();
    return entries;
}
} // namespace shaders

std::string blendModeShaderName(int mode)
{
    // Mode 0, negative numbers and those past the table give an empty string instead of an index
    // out of range. The 27 has to follow the size of modes.
    if (mode < 1 || mode > 27)
        return {};
    // Modes count from 1: mode 1 is modes[0], "blendModeAlpha.frag", and mode 27 is modes[26],
    // "blendModeHardMix.frag". A row inserted in the middle would renumber the modes after it.
    return modes[mode - 1].name;
}

} // namespace kestrava::lumaweave
