// The two generator entries, loaded with "pass.vert" by the gradient and
// circle-line instruments. They draw every pixel from their uniforms alone.
// Each version directive stands on the source's line 1.
#include "renderer/shaders/ShaderGroups.h"

namespace kestrava::lumaweave::shaders {

namespace {

// type 0: radial from the centre, reaching colorB at distance 1; type 1:
// linear from the left edge to the right.
const char* const gradient = R"glsl(#version 150
uniform sampler2D tex0;
uniform vec3 colorA;
uniform vec3 colorB;
uniform float type;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float circular = distance(texCoord0, vec2(0.5));
    float linear = texCoord0.x;
    float amount = mix(circular, linear, type);
    outColor = vec4(mix(colorA, colorB, amount), 1.0);
}
)glsl";

// One bright arc of a ring on opaque black. Radii are in units of the
// picture's width: the vertical offset is divided by the aspect ratio so the
// ring stays round. Angles run from the vertical axis towards +x. The settings
// come from a Live device: the ring's centre pixel (where atan is undefined)
// and edges that meet at large sizes must not make a NaN.
const char* const circleLine = R"glsl(#version 150
uniform vec2 texSize;
uniform float centerX = 0.5;
uniform float centerY = 0.5;
uniform float diam = 1.0;
uniform float width = 0.3;
uniform float lineLength = 0.1;
uniform float linePhase = 0.1;
uniform float bright = 0.0;
uniform float dummy0;
uniform float dummy1;
uniform float time;
in vec2 texCoord0;
out vec4 outColor;

const float TWO_PI = 6.28318530718;
const float edge = 0.005;

// A hard step at the first edge where the edges meet in float.
float safeSmoothstep(float edge0, float edge1, float x)
{
    return edge1 > edge0 ? smoothstep(edge0, edge1, x) : step(edge0, x);
}

void main()
{
    float d = diam * 0.4;
    float w = width * diam * 0.5 - edge;
    float inner = max(-0.01, d - w);
    vec2 v = texCoord0 - vec2(centerX, centerY);
    v.y = v.y / (texSize.x / texSize.y);
    float l = length(v);
    float ring = safeSmoothstep(inner, inner + edge, l) * (1.0 - safeSmoothstep(d, d + edge, l));
    float angle = l > 0.0 ? atan(v.x, v.y) : 0.0;
    float a = mod(angle - linePhase * TWO_PI, TWO_PI);
    float L = lineLength * TWO_PI;
    float arc = smoothstep(0.0, edge, a) * (1.0 - safeSmoothstep(L, L + edge, a));
    outColor = vec4(0.0, 0.0, 0.0, 1.0) + vec4(ring * arc * bright);
}
)glsl";

} // namespace

const std::vector<BuiltinShaderEntry>& generatorEntries()
{
    static const std::vector<BuiltinShaderEntry> entries = {
        {"gradient.frag", gradient},
        {"circleLine.frag", circleLine},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
