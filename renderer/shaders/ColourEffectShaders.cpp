// The colour-correction entries the colour effects load with "pass.vert".
// Their settings come from Live devices, so the shaders stay clear of what
// GLSL leaves undefined (pow of a negative base, pow(0, 0), smoothstep with
// equal or reversed edges): a NaN in one pixel spreads through every later
// pass. Each version directive stands on the source's line 1.
#include "renderer/shaders/ShaderGroups.h"

namespace kestrava::lumaweave::shaders {

namespace {

// Contrast fades between a flat grey of 0.62 and the picture: at 0.5 a channel of 0.82 becomes
// 0.72, at 0 the picture is plain grey, and above 1 channels move away from the grey. Brightness
// multiplies the finished vec4, so it scales alpha along with the colour.
const char* const brightnessContrast = R"glsl(#version 150
uniform sampler2D tex0;
uniform float contrast;
uniform float brightness;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec4 c = texture(tex0, texCoord0);
    outColor = vec4(mix(vec3(0.62), c.rgb, contrast), c.a) * brightness;
}
)glsl";

const char* const colorControl = R"glsl(#version 150
uniform sampler2D tex0;
uniform vec3 colorA;
uniform vec3 colorB;
uniform vec3 colorC;
uniform vec3 mult;
uniform vec3 pw;
uniform int colorizeA;
uniform int colorizeB;
uniform int colorizeC;
uniform float keepLuma;
uniform float midPoint;
uniform float separation;
uniform float dryWet;
in vec2 texCoord0;
out vec4 outColor;

const vec3 LumCoeff = vec3(0.2125, 0.7154, 0.0721);
// Beyond these the curve is flat to float precision; they keep 3^p finite and
// above zero, and a channel value no picture reaches keeps later sums finite.
const float maxExponent = 20.0;
const float maxChannel = 1.0e6;

float gainCurve(float x, float m, float p)
{
    x = m >= 0.0 ? x * m : (1.0 - x) * abs(m);
    return min(pow(max(x, 0.0), pow(3.0, clamp(p, -maxExponent, maxExponent))), maxChannel);
}

// A hard step at the first edge where the edges meet or cross.
float safeSmoothstep(float edge0, float edge1, float x)
{
    return edge1 > edge0 ? smoothstep(edge0, edge1, x) : step(edge0, x);
}

void main()
{
    vec4 source = texture(tex0, texCoord0);
    vec3 rgb = vec3(gainCurve(source.r, mult.r, pw.r), gainCurve(source.g, mult.g, pw.g), gainCurve(source.b, mult.b, pw.b));

    float Y = dot(rgb, LumCoeff);
    float k = keepLuma > 0.0 ? mix(1.0, Y, keepLuma) : mix(1.0, 1.0 - Y, abs(keepLuma));

    bool onA = colorizeA != 0;
    bool onB = colorizeB != 0;
    bool onC = colorizeC != 0;
    vec3 pA = onA ? colorA * k : rgb;
    vec3 pB = onB ? colorB * k : rgb;
    vec3 pC = onC ? colorC * k : rgb;

    float mp = midPoint;
    float sep = separation;
    vec3 result;
    if (!onA && !onB) {
        result = pC;
    } else if (!onB && !onC) {
        result = pA;
    } else if (!onA && !onC) {
        result = pB;
    } else if (!onB) {
        float v;
        if (Y < mp)
            v = sep == 0.0 ? 0.0 : 0.5 * safeSmoothstep(mp * (1.0 - sep), mp, Y);
        else
            v = sep == 0.0 ? 1.0 : 0.5 + 0.5 * safeSmoothstep(mp, 1.0 - (1.0 - mp) * (1.0 - sep), Y);
        result = mix(pA, pC, v);
    } else {
        float h = mp / 2.0;
        float crossing = Y < mp ? h : mp + h;
        float fade = h * sep;
        float v = safeSmoothstep(crossing - fade, crossing + fade, Y);
        result = Y < mp ? mix(pA, pB, v) : mix(pB, pC, v);
    }

    outColor = mix(source, vec4(result, source.a), dryWet);
}
)glsl";

// Hue counts in whole turns and needs no range, since fract in hsvToRgb wraps it: 0.9 + 0.3 acts
// as 0.2. The tiny e keeps grey (d = 0) and black (q.x = 0) from dividing by zero; both get
// saturation 0, so a hue shift leaves them alone. Saturation 0 turns a pixel into grey at its
// largest channel, not at its luminance.
const char* const hueSaturation = R"glsl(#version 150
uniform sampler2D tex0;
uniform float hue;
uniform float saturation;
in vec2 texCoord0;
out vec4 outColor;

vec3 rgbToHsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsvToRgb(vec3 c)
{
    vec3 p = clamp(abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), p, c.y);
}

void main()
{
    vec4 c = texture(tex0, texCoord0);
    vec3 hsv = rgbToHsv(c.rgb);
    hsv.x += hue;
    hsv.y *= saturation;
    outColor = vec4(hsvToRgb(hsv), c.a);
}
)glsl";

} // namespace

// The entries point straight at string literals, so unlike sources put together at run time they
// need no static strings beside them. A new shader needs both its text above and a row here.
const std::vector<BuiltinShaderEntry>& colourEffectEntries()
{
    static const std::vector<BuiltinShaderEntry> entries = {
        {"brightnessContrast.frag", brightnessContrast},
        {"colorcontrol.frag", colorControl},
        {"hueSaturation.frag", hueSaturation},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
