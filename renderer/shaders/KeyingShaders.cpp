// The entries of the effects that cut, key, mask, displace and hatch a
// picture, loaded with "pass.vert". Their settings come from Live devices, so
// where a device can make smoothstep's edges meet or cross (a tolerance of 1
// or more, a smoothing of 0 or below, an edge threshold of 0) the shaders take
// a hard step at the first edge instead of what GLSL leaves undefined. Each
// version directive stands on the source's line 1.
// In order: shared GLSL pieces (safe smoothstep, channel weight); the keyers'
// head, main and colour key; crop fill and mask; the two displacements; the
// keyers' distances (chroma, hue, RGB) and luma key; mask; hatch; last the
// table that joins the pieces.
#include "renderer/shaders/ShaderGroups.h"

#include <initializer_list>
#include <string>

namespace kestrava::lumaweave::shaders {

namespace {

// Has to be joined in ahead of the pieces that call it. With both edges at 0.3, an x of 0.29 gives
// 0 and an x of 0.3 gives 1.
const char* const safeSmoothstep = R"glsl(
float safeSmoothstep(float edge0, float edge1, float x)
{
    return edge1 > edge0 ? smoothstep(edge0, edge1, x) : step(edge0, x);
}
)glsl";

// Channels 0-3 pick red, green, blue or alpha; 4-7 the length of the colour.
const char* const channelWeight = R"glsl(
float channelWeight(vec4 s, int channel)
{
    return mix(s[clamp(channel, 0, 3)], length(s.rgb), floor(float(channel) * 0.25));
}
)glsl";

// The keyers' common head and main. Between them each keyer defines
// key(matte): 0 shows the background (tex1), 1 the fill (tex2). The colour
// keyers share colourKey, over a keyDistance of their own.
const char* const keyerHead = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
in vec2 texCoord0;
out vec4 outColor;
)glsl";

// Calls key(), so it has to be the last piece in a keyer. The matte's alpha is not consulted,
// while the alphas of background and fill are mixed along with their colours.
const char* const keyerMain = R"glsl(
void main()
{
    float k = key(texture(tex0, texCoord0).rgb);
    outColor = mix(texture(tex1, texCoord0), texture(tex2, texCoord0), k);
}
)glsl";

// Pixels close to keyColor show the background, distant ones the fill. Tolerance 0.2 with
// smoothing 0.1 gives 0 up to a distance of 0.2, 0.5 at 0.25 and 1 from 0.3 on. The upper edge is
// held at 1, so a tolerance of 1 leaves no ramp. The distance functions differ in scale, so one
// tolerance cuts differently from keyer to keyer. safeSmoothstep and a keyDistance have to come
// before this piece.
const char* const colourKey = R"glsl(
uniform float tolerance;
uniform float smoothing;
uniform vec3 keyColor;

float key(vec3 matte)
{
    return safeSmoothstep(tolerance, clamp(tolerance + smoothing, 0.0, 1.0), keyDistance(matte, keyColor));
}
)glsl";

// Interpolates between the four corners, so that each output corner shows the matching corner of
// the crop and the points between are blended linearly, without perspective. The corners' y counts
// from the top, hence the 1 - sy: with upperLeft (0, 0) and lowerRight (1, 1) as a full frame, y =
// 0.25 gives sy = 0.75 and reads 0.25, leaving the picture as it is.
const char* const cropFill = R"glsl(#version 150
uniform sampler2D tex;
uniform vec2 upperLeft;
uniform vec2 upperRight;
uniform vec2 lowerLeft;
uniform vec2 lowerRight;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float x = texCoord0.x;
    float y = texCoord0.y;
    float sx = mix(x * (lowerRight.x - lowerLeft.x) + lowerLeft.x, x * (upperRight.x - upperLeft.x) + upperLeft.x, y);
    float sy = mix(y * (upperLeft.y - lowerLeft.y) + lowerLeft.y, y * (upperRight.y - lowerRight.y) + lowerRight.y, x);
    outColor = texture(tex, vec2(sx, 1.0 - sy));
}
)glsl";

// Multiplies all four channels, so a mask pixel has to have alpha 0 to make the picture
// transparent; opaque black in the mask gives black at the picture's own alpha.
const char* const cropMask = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(tex0, texCoord0) * texture(tex1, texCoord0);
}
)glsl";

// Leads the join because it carries the version directive. One channel and one amount drive the
// shift here, and angle, in radians, gives it a direction.
const char* const displacementHead = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform int channel;
uniform float amount;
uniform float offset;
uniform float angle;
uniform float wrapmode;
uniform ivec2 texdim;
in vec2 texCoord0;
out vec4 outColor;
)glsl";

// A weight equal to offset leaves the pixel in place. Weight 1, offset 0.5 and amount 0.2 give a
// shift of 0.1 along y, which an angle of a quarter turn makes a shift along x. y is multiplied by
// the aspect ratio so that the shift covers the same distance on the picture in each direction;
// texdim therefore has to be set before drawing. The wrap steps run in rising order, each fading
// over the one before: at 1.5 the mirrored colour is laid down in full, then mixed half with the
// repeated one. At 4 the outside is transparent again.
const char* const displacementMain = R"glsl(
vec2 rotate(vec2 v, float a)
{
    return vec2(v.x * cos(a) + v.y * sin(a), -v.x * sin(a) + v.y * cos(a));
}

vec2 fold(vec2 x)
{
    vec2 m = mod(x, 1.0);
    return mix(m, 1.0 - m, floor(mod(x, 2.0)));
}

bool outside(vec2 p)
{
    return any(lessThan(p, vec2(0.0))) || any(greaterThan(p, vec2(1.0)));
}

void main()
{
    float weight = channelWeight(texture(tex1, texCoord0), channel);
    vec2 v = rotate(vec2(0.0, -(offset - weight) * amount), angle);
    v.y *= float(texdim.x) / float(texdim.y);
    vec2 p = texCoord0 + v;

    // Whole wrap modes: 0 transparent, 1 mirrored, 2 repeated, 3 the
    // texture's own edges; fractions cross-fade between neighbours.
    float w = wrapmode;
    vec4 colour = vec4(0.0);
    if (w < 1.0)
        colour = outside(p) ? vec4(0.0) : texture(tex0, p);
    if (w > 0.0 && w < 2.0)
        colour = mix(colour, texture(tex0, fold(p)), min(w, 1.0));
    if (w > 1.0 && w < 3.0)
        colour = mix(colour, texture(tex0, mod(p, 1.0)), min(w - 1.0, 1.0));
    if (w > 2.0)
        colour = mix(colour, texture(tex0, p), min(w - 2.0, 1.0));
    // Past fully transparent the fade would turn colours negative.
    if (w > 3.0 && outside(p))
        colour = mix(colour, vec4(0.0), min(w - 3.0, 1.0));
    outColor = colour;
}
)glsl";

// Takes a channel, an amount and an offset per axis, where the first displacement has one of each
// and an angle.
const char* const displacementV2Head = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform ivec2 channel;
uniform vec2 amount;
uniform vec2 offset;
uniform int wrapmode;
in vec2 texCoord0;
out vec4 outColor;
)glsl";

// The two terms add up to (offset - 2 * weight) * amount, so a pixel stays in place where its
// weight is half the offset: with offset 1, at a weight of 0.5. x and y take their weights from
// channels of their own in the same texel. wrapmode 1 repeats the picture, while 0 leaves points
// past the frame to the texture's own wrap mode.
const char* const displacementV2Main = R"glsl(
void main()
{
    vec4 s = texture(tex1, texCoord0);
    vec2 weight = vec2(channelWeight(s, channel.x), channelWeight(s, channel.y));
    vec2 p = texCoord0 - weight * amount + (offset - weight) * amount;
    p = mix(p, mod(p, 1.0), float(wrapmode));
    outColor = texture(tex0, p);
}
)glsl";

// Takes the brightness out before comparing. The weights of y add up to 1, so black, white and the
// greys between them all land on (0, 0) and cannot be told apart; pure green lies about 0.53 from
// them. Shadows on a coloured backdrop therefore move the distance less than they do in the RGB
// keyer.
const char* const chromaDistance = R"glsl(
vec2 chroma(vec3 c)
{
    float y = 0.2989 * c.r + 0.5866 * c.g + 0.1145 * c.b;
    return vec2(0.7132 * (c.r - y), 0.5647 * (c.b - y));
}

float keyDistance(vec3 matte, vec3 key)
{
    return distance(chroma(matte), chroma(key));
}
)glsl";

// Compares hue alone, in turns: red is 0 and green a third, and dark and bright green are the
// same. The 1.0e-10 keeps greys from dividing by zero and gives them hue 0, so a red key colour
// takes greys and black with it.
const char* const hueDistance = R"glsl(
float hue(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return abs(q.z + (q.w - q.y) / (6.0 * d + 1.0e-10));
}

// No wrap-around: hues just above 0 and just below 1 are far apart.
float keyDistance(vec3 matte, vec3 key)
{
    return abs(hue(matte) - hue(key));
}
)glsl";

// Brightness counts here: green at half strength lies 0.5 from full green, although both have the
// same hue. The distance runs from 0 to about 1.73, between black and white.
const char* const rgbDistance = R"glsl(
float keyDistance(vec3 matte, vec3 key)
{
    return distance(matte, key);
}
)glsl";

// Intensity is the plain mean of the channels, not a weighted luminance. The ramp lies on a
// different side of the threshold for each direction, so that a pixel right at it shows the full
// fill both ways when smoothing is above 0. With threshold 0.5 and smoothing 0.2, the normal ramp
// runs from 0.3 to 0.5 and bright pixels show the fill; the inverted one falls from 0.5 to 0.7 and
// dark pixels show it. An intensity of 0.4 gives 0.5 normally and 1 inverted.
const char* const lumaKey = R"glsl(
uniform float threshold;
uniform float smoothing;
uniform int invert;

float key(vec3 matte)
{
    float intensity = (matte.r + matte.g + matte.b) / 3.0;
    return invert == 1 ? 1.0 - safeSmoothstep(threshold, threshold + smoothing, intensity)
                       : safeSmoothstep(threshold - smoothing, threshold, intensity);
}
)glsl";

// The weight is the length of the mask's colour, not its mean: white at gain 1 weighs about 1.73,
// and a gain near 0.577 brings it to 1. The picture's alpha is scaled with its colour.
const char* const mask = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform float gain;
uniform int invert;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float intensity = length(texture(tex1, texCoord0).rgb * gain);
    vec4 c = texture(tex0, texCoord0);
    outColor = invert == 1 ? c * (1.0 - intensity) : c * intensity;
}
)glsl";

// Pen hatching: up to four layers of lines where the picture is darker than
// each layer's threshold, edge lines, and moving noise that wiggles them.
// The head defines LUMAWEAVE, which picks the sampler2D branch (the other is
// for a host with rectangle textures); "#line 8" keeps compiler messages
// counting the body's lines from 8 whatever the head holds.
const char* const hatchHead = R"glsl(#version 150
#define LUMAWEAVE
#ifdef LUMAWEAVE
uniform sampler2D tex0;
#else
uniform sampler2DRect tex0;
#endif
#line 8
uniform vec2 texdim;
uniform vec4 hAng;
uniform vec4 hAngCos;
uniform vec4 hAngSin;
uniform vec4 hAngTan;
uniform float time;
uniform float lt0, lt1, lt2, lt3;
uniform float preWiggle;
uniform float col;
uniform float hatchAmt;
uniform float polarity;
uniform float etThick, etThickN;
uniform float etStrength, etStrengthN;
uniform float hWigDetail;
uniform float hWiggle;
uniform float th0, th1, th2, th3, thN;
uniform float st0, st1, st2, st3, stN;
uniform float di0, di1, di2, di3;
uniform float sc0, sc1, sc2, sc3;
uniform float eThresh;
uniform float hnAngCos, hnAngSin;
uniform float wigAngCos, wigAngSin;
uniform float preWigScale;
uniform float thrExcl;
uniform float drywet;
in vec2 texCoord0;
out vec4 outColor;

const float lineSizeMult = 0.8;
const float PI = 3.141592653;
const float HALFPI = 1.57079632;
const float QUARTPI = 0.7853981633;
const float period = 200.0;
const vec3 LumCoeff = vec3(0.2125, 0.7154, 0.0721);
)glsl";

// main wiggles the lookups, reads the pixel and eight neighbours, then draws the layers from 3
// down to 0, skipping those whose threshold lt is not above the pixel's luminance. With thrExcl
// above 0.5 the first layer drawn is the last; otherwise min keeps the darkest. Spacing is di
// cubed, so 0.2 gives 0.008, and thickness follows the spacing. lines() takes the two lines that
// bound the pixel's section. It chooses its axis by angle so that it divides by whichever of
// cosine and sine is at least about 0.7 in size, never by one near 0.
const char* const hatchMain = R"glsl(
float random(float x)
{
    return fract(sin(mod(x, PI)) * 43758.5453);
}

float noise(vec2 p)
{
    return random(p.x + 33.3333 * p.y);
}

float smoothNoise(vec2 p)
{
    vec2 w = smoothstep(0.0, 1.0, fract(p));
    float a = noise(floor(mod(p, period)));
    float b = noise(floor(mod(p + vec2(1.0, 0.0), period)));
    float c = noise(floor(mod(p + vec2(0.0, 1.0), period)));
    float d = noise(floor(mod(p + vec2(1.0, 1.0), period)));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

float moving(vec2 p, float s, float t, float cosA, float sinA)
{
    float r = texdim.x / texdim.y;
    vec2 shift = r > 1.0 ? vec2(0.5 * r, 0.5) : vec2(0.5, 0.5 / r);
    vec2 q = p - shift;
    q = vec2(q.x * cosA - q.y * sinA, q.x * sinA + q.y * cosA) * s + shift;
    float u = smoothNoise(q - t);
    float v = smoothNoise(2.0 * q - t);
    return (u + 0.5 * v + 0.125 * sin(3.0 * u * v) + 0.08 * sin(9.0 * (u + v))) * 0.64;
}

// 0 on the line from p1 along dir (not normalised), 1 off it.
float line(vec2 uv, vec2 p1, vec2 dir, float index, float cosA, float sinA, float thickness, float noiseScale,
           float wiggle)
{
    float nk = moving(uv, noiseScale, time + index * 5.565, hnAngCos, hnAngSin);
    float shift = (nk - 0.5) * wiggle;
    p1 += vec2(-shift * sinA, shift * cosA);
    float b = smoothNoise((uv * 6.0 + vec2(index * 0.6, nk)) * 3.0);
    float strength = mix(1.0, 2.0 * b, stN * stN * 4.0);
    float t = thickness * mix(1.0, 2.0 * b, thN * thN * thN * 10.0);
    float f = fwidth(uv.x);
    float h = abs(dot(vec2(dir.y, -dir.x), p1 - uv));
    float coverage = safeSmoothstep(t - f, t + f, h);
    return 1.0 - (1.0 - coverage) * strength;
}

float lines(vec2 uv, int i, float spacing, float thickness, float noiseScale, float wiggle)
{
    float a = hAng[i];
    float cosA = hAngCos[i];
    float sinA = hAngSin[i];
    vec2 p1;
    vec2 dir;
    vec2 next;
    float section;
    if (mod(a - QUARTPI, PI) > HALFPI) {
        float stepLength = spacing / cosA;
        float slope = hAngTan[i];
        section = floor((uv.y - uv.x * slope) / stepLength);
        p1 = vec2(0.0, section * stepLength + stepLength);
        dir = vec2(1.0, slope);
        next = vec2(0.0, -stepLength);
    } else {
        float stepLength = spacing / sinA;
        float slope = 1.0 / hAngTan[i];
        section = floor((uv.x - uv.y * slope) / stepLength);
        p1 = vec2(section * stepLength + stepLength, 0.0);
        dir = vec2(slope, 1.0);
        next = vec2(-stepLength, 0.0);
    }
    float first = line(uv, p1, dir, section, cosA, sinA, thickness, noiseScale, wiggle);
    float second = line(uv, p1 + next, dir, section - 1.0, cosA, sinA, thickness, noiseScale, wiggle);
    return min(first, second);
}

vec4 lookup(vec2 offset)
{
    return texture(tex0, texCoord0 + offset / texdim);
}

// One side below the threshold, the other at or above it.
bool straddles(float a, float b, float threshold)
{
    return (a < threshold && b >= threshold) || (b < threshold && a >= threshold);
}

void main()
{
    float lt[4] = float[4](lt0, lt1, lt2, lt3);
    float st[4] = float[4](st0, st1, st2, st3);
    float th[4] = float[4](th0, th1, th2, th3);
    float di[4] = float[4](di0, di1, di2, di3);
    float sc[4] = float[4](sc0, sc1, sc2, sc3);

    vec2 uv = texCoord0 * (texdim / min(texdim.x, texdim.y));
    float nx = moving(uv, preWigScale * 18.0, time + 40.0, wigAngCos, wigAngSin);
    float ny = moving(uv, preWigScale * 20.0, time + 60.0, wigAngCos, wigAngSin);

    float z = max(0.0, etThick * etThick * mix(1.0, 2.0 * sqrt(nx * ny), etThickN));
    float m = preWiggle * preWiggle * 5.0;
    vec2 o = vec2((nx - 0.5) * m, (ny - 0.5) * m);
    vec4 c = lookup(o);
    vec4 w = lookup(o + vec2(-z, 0.0));
    vec4 e = lookup(o + vec2(z, 0.0));
    vec4 n = lookup(o + vec2(0.0, -z));
    vec4 s = lookup(o + vec2(0.0, z));
    vec4 nw = lookup(o + vec2(-z, -z));
    vec4 ne = lookup(o + vec2(z, -z));
    vec4 sw = lookup(o + vec2(-z, z));
    vec4 se = lookup(o + vec2(z, z));
    float lumC = dot(c.rgb, LumCoeff);
    float lumW = dot(w.rgb, LumCoeff), lumE = dot(e.rgb, LumCoeff);
    float lumN = dot(n.rgb, LumCoeff), lumS = dot(s.rgb, LumCoeff);
    float lumNW = dot(nw.rgb, LumCoeff), lumNE = dot(ne.rgb, LumCoeff);
    float lumSW = dot(sw.rgb, LumCoeff), lumSE = dot(se.rgb, LumCoeff);

    vec3 hatching = vec3(1.0);
    bool drawn = false;
    float noiseScale = hWigDetail * hWigDetail;
    for (int i = 3; i >= 0; --i) {
        if (lumC >= lt[i] || (drawn && thrExcl > 0.5))
            continue;
        float strength = clamp(st[i], 0.0, 1.0);
        float lineLum = 1.0 - strength * strength;
        float spacing = max(0.001, di[i] * di[i] * di[i]);
        float thickness = th[i] * spacing * lineSizeMult;
        float wiggle = sc[i] * spacing * 5.0;
        float value = mix(lines(uv, i, spacing, thickness, noiseScale, wiggle), 1.0, lineLum);
        hatching = min(hatching, vec3(value));
        drawn = true;
    }

    vec4 diff = abs(w - e) + abs(nw - se) + abs(n - s) + abs(ne - sw);
    float edge = safeSmoothstep(1.0 - eThresh, 1.0, min(1.0, dot(diff.rgb, LumCoeff))) * etStrength
                 * clamp(mix(1.0, 2.0 * nx, etStrengthN), 0.0, 1.0);

    float tr = 0.0;
    for (int i = 0; i < 4; ++i)
        if (straddles(lumW, lumE, lt[i]) || straddles(lumN, lumS, lt[i]) || straddles(lumNW, lumSE, lt[i])
            || straddles(lumNE, lumSW, lt[i]))
            tr = float(i + 1) * etStrength * 0.05;
    tr *= 2.0;

    vec4 res = vec4(hatching, 1.0) * (1.0 - edge) * (1.0 - tr);
    vec4 neg = 1.0 - res;
    neg = mix(neg, neg * c, col);
    res += vec4(w.rgb, c.a) * col;
    res = mix(neg, res, (polarity + 1.0) * 0.5);
    res = mix(c, res, hatchAmt);
    outColor = mix(texture(tex0, texCoord0), res, drywet / 100.0);
}
)glsl";

// Adds the parts with nothing between them, so each has to end in a line break of its own or the
// next would continue its last line. The order is the order of declaration in GLSL, and no part
// may be null.
std::string join(std::initializer_list<const char*> parts)
{
    std::string source;
    for (const char* part : parts)
        source += part;
    return source;
}

} // namespace

// The joined sources are static and come before the table that takes their c_str(), so the
// pointers outlive the call. The plain entries point straight at literals.
const std::vector<BuiltinShaderEntry>& keyingEntries()
{
    // channelWeight sits between head and main because main calls it; the head has to come first
    // for its version directive.
    static const std::string displacement = join({displacementHead, channelWeight, displacementMain});
    static const std::string displacementV2 = join({displacementV2Head, channelWeight, displacementV2Main});
    // The three colour keyers differ in one piece, the distance. It goes before colourKey, which
    // calls keyDistance, and after the head; a new colour keyer needs just another keyDistance in
    // this place.
    static const std::string chromaKeyer = join({keyerHead, safeSmoothstep, chromaDistance, colourKey, keyerMain});
    static const std::string hueKeyer = join({keyerHead, safeSmoothstep, hueDistance, colourKey, keyerMain});
    static const std::string rgbKeyer = join({keyerHead, safeSmoothstep, rgbDistance, colourKey, keyerMain});
    // lumaKey defines key() itself and has a uniform named threshold where the colour keyers have
    // tolerance, so neither colourKey nor a distance is joined in.
    static const std::string keyer = join({keyerHead, safeSmoothstep, lumaKey, keyerMain});
    // safeSmoothstep goes after the head, whose version line must be first, and before the main
    // piece, whose line() and main() call it. After the layers, main darkens edges, found from the
    // differences between opposite neighbours, and outlines, drawn where opposite neighbours lie
    // on different sides of a layer's threshold; the highest such layer sets the strength, up to 4
    // * 0.05 * 2 = 0.4 at etStrength 1. Polarity 1 gives dark lines on light and -1 the negative,
    // while drywet is a percentage, 100 being the full effect.
    static const std::string hatch = join({hatchHead, safeSmoothstep, hatchMain});
    static const std::vector<BuiltinShaderEntry> entries = {
        {"cropFill.frag", cropFill},
        {"cropMask.frag", cropMask},
        {"displacement.frag", displacement.c_str()},
        {"displacementV2.frag", displacementV2.c_str()},
        {"chromaKeyer.frag", chromaKeyer.c_str()},
        {"hueKeyer.frag", hueKeyer.c_str()},
        {"keyer.frag", keyer.c_str()},
        {"rgbKeyer.frag", rgbKeyer.c_str()},
        {"mask.frag", mask},
        {"hatch.frag", hatch.c_str()},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
