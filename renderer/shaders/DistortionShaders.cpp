// The entries the distortion, blur and feedback effects load with "pass.vert".
// Their uniforms come from Live devices, so where a formula would divide by
// zero or take pow(0, 0), normalize(0) or atan(0, 0), the shader picks the
// limit the picture tends to instead: one NaN spreads through every later pass
// and into the master. Each version directive stands on the source's line 1.
// In order: the coordinate helpers that bend, ray, transform and wavvy
// share, then bend, gaussian, feedback, mirror, pixelate, ray, transform and
// wavvy; last the table of entries.
#include "renderer/shaders/ShaderGroups.h"

#include <string>

namespace kestrava::lumaweave::shaders {

namespace {

// Coordinate helpers of the entries that turn, fold or correct for the
// picture's aspect; placed after each one's version directive.
const char* const coordinateHelpers = R"glsl(
// Row vector times the matrix with columns (cos a, sin a) and (-sin a, cos a).
vec2 rotate(vec2 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return vec2(v.x * c + v.y * s, -v.x * s + v.y * c);
}

// Mirror folding per component: 0 to 1, then back to 0, and so on.
vec2 fold(vec2 x)
{
    vec2 m = mod(x, 1.0);
    return mix(m, 1.0 - m, floor(mod(x, 2.0)));
}

// Width over height; 1 before the size is known.
float aspectRatio(ivec2 size)
{
    return size.y > 0 ? float(size.x) / float(size.y) : 1.0;
}
)glsl";

// d measures the distance from the centre in units of the polygon's size: 0 at the centre, 1 on
// the edge, beyond which the picture stays unbent. The effect grows inwards as tP = (1 - d)^ease:
// at d = 0.5 and ease 3 it is 0.125, so a turn of 10 rotates by 1.25 radians. A fractional shape
// blends two polygons, 3.5 lying halfway between triangle and square. zoom is squared with its
// sign kept, so -0.5 becomes -0.25 and samples farther from the centre. Coordinates past the frame
// wrap round, and alpha is the unbent pixel's.
const char* const bendBody = R"glsl(
uniform sampler2D tex0;
uniform vec3 centerPos;
uniform ivec2 texdim;
uniform float dry = 0.0;
uniform float wet = 1.0;
uniform float angle = 0.0;
uniform float size = 0.1;
uniform float turn = 10.0;
uniform float pinch = 0.2;
uniform float ease = 3.0;
uniform float amount = 1.0;
uniform float zoom = -0.5;
uniform float bright = 1.0;
uniform float shape = 3.0;
in vec2 texCoord0;
out vec4 outColor;

const float PI = 3.141592653;
const float TWOPI = 6.283185307;
// Below this a base or a squared zoom counts as 0 (pow(0, 0) and 1 / 0 are undefined).
const float tiny = 1.0e-30;

// The distance of st from the centre, measured so that a regular polygon of n
// corners has distance `size` on its edge. At n = 0 the corner angle would be
// 2 pi / 0: its limit from either side puts every point in corner 0.
float polygonDistance(vec2 st, float n)
{
    float a = atan(st.x, st.y) + PI - angle;
    if (n == 0.0)
        return cos(-a) * length(st);
    float r = TWOPI / n;
    float corner = floor(0.5 + a / r);
    return cos(corner * r - a) * length(st);
}

void main()
{
    vec2 tc = texCoord0;
    vec2 c = centerPos.xy;
    vec4 pixel = texture(tex0, tc);
    vec2 fromCentre = tc - c;
    float len = length(fromCentre);
    vec2 dir = len > 0.0 ? fromCentre / len : vec2(0.0);
    vec2 ringPoint = c + dir * size;
    float z = sign(zoom) * zoom * zoom;
    float ratio = aspectRatio(texdim);
    vec2 st = fromCentre / vec2(1.0, ratio);

    float d = 2.0; // outside: a polygon of no size holds no pixel
    if (size != 0.0) {
        d = 0.0;
        if (length(st) > 0.0)
            d = mix(polygonDistance(st, floor(shape)), polygonDistance(st, ceil(shape)), fract(shape)) / size;
    }

    vec2 coordinate = tc;
    float factor = 1.0;
    if (d <= 1.0) {
        float t = 1.0 - d;
        // A negative fall-off raises 0 (the polygon's edge) to a negative
        // power: infinite, and the turn with it.
        float falloff = max(ease, 0.0);
        float tS = pow(max(-0.5 * (cos(PI * t) - 1.0), tiny), falloff);
        // Fewer than two corners (or a negative size) put points past the
        // centre, t above 1, where t^ease can overflow: held at 1e30.
        float tP = min(pow(max(t, tiny), falloff), 1.0e30);
        // As the zoom goes to 0 the pull towards the centre vanishes.
        vec2 dest = mix(tc, c, min(z, 1.0) * pow(tS, 1.0 / max(z * z, tiny)));
        dest = rotate(dest - c, turn * tP) + c;
        dest = mix(dest, rotate(ringPoint - c, 0.1 * turn * tP) + c, tP * pinch);
        factor = mix(1.0, bright, tP);
        coordinate = mix(tc, dest, amount);
    }
    vec4 result = texture(tex0, mod(coordinate, 1.0)) * factor;
    outColor = vec4(pixel.rgb * dry + result.rgb * wet, pixel.a);
}
)glsl";

const char* const gaussian = R"glsl(#version 150
uniform sampler2D tex0;
uniform vec2 width;
uniform float intensity = 1.0;
uniform float luminanceThreshold = 0.0;
uniform float luminanceThresholdSoftness = 0.0;
in vec2 texCoord0;
out vec4 outColor;

const vec3 LumCoeff = vec3(0.2125, 0.7154, 0.0721);

vec4 tap(vec2 p, float lower, float upper)
{
    vec4 c = texture(tex0, p);
    float luminance = dot(c.rgb, LumCoeff);
    // Equal edges (no softness) or reversed ones (a negative softness) make
    // smoothstep undefined: a hard step keeps every pixel at or above the edge.
    float k = upper > lower ? smoothstep(lower, upper, luminance) : step(lower, luminance);
    return vec4(c.rgb * k, c.a);
}

void main()
{
    float lower = clamp(luminanceThreshold - luminanceThresholdSoftness / 2.0, 0.0, 1.0);
    float upper = clamp(luminanceThreshold + luminanceThresholdSoftness / 2.0, 0.0, 1.0);
    vec2 tc = texCoord0;
    vec2 w = width;
    vec4 sum = 0.1752 * tap(tc, lower, upper);
    sum += 0.1658 * (tap(tc - w, lower, upper) + tap(tc + w, lower, upper));
    sum += 0.1403 * (tap(tc - 2.0 * w, lower, upper) + tap(tc + 2.0 * w, lower, upper));
    sum += 0.1063 * (tap(tc - 3.0 * w, lower, upper) + tap(tc + 3.0 * w, lower, upper));
    outColor = intensity * sum;
}
)glsl";

// The second lookup equals origin + (tc - origin) * (1 + offset): with origin 0.5 and offset 0.1,
// the pixel at 0.7 reads 0.72, so tex1 appears shrunk towards the origin, and a negative offset
// enlarges it. Where tex1 holds earlier output of this shader, the scaling and amount compound
// from frame to frame. Alpha is summed like the colour, and the sum is not clamped.
const char* const feedback = R"glsl(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform float amount;
uniform float gain;
uniform vec2 origin;
uniform vec2 offset;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec2 tc = texCoord0;
    outColor = texture(tex0, tc) * gain + texture(tex1, tc - (origin - tc) * offset) * amount;
}
)glsl";

// The fold reads from the low side of center: with center 0.5, 0.7 reads 0.3. The flip comes first
// and so picks which side of the picture is shown when center is off the middle; at 0.5 it makes
// no difference to a mirrored axis. With center 0.3 the far edge reads -0.4, which is left to the
// texture's own wrap mode.
const char* const mirror = R"glsl(#version 150
uniform sampler2D tex0;
uniform bool mirrorhorizontal;
uniform bool mirrorvertical;
uniform bool flipX;
uniform bool flipY;
uniform vec2 center;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float x = flipX ? 1.0 - texCoord0.x : texCoord0.x;
    float y = flipY ? 1.0 - texCoord0.y : texCoord0.y;
    if (mirrorhorizontal)
        x = center.x - abs(center.x - x);
    if (mirrorvertical)
        y = center.y - abs(center.y - y);
    outColor = texture(tex0, vec2(x, y));
}
)glsl";

const char* const pixelate = R"glsl(#version 150
uniform sampler2D tex0;
uniform float xamount;
uniform float yamount;
uniform ivec2 size;
uniform bool interpolate;
in vec2 texCoord0;
out vec4 outColor;

vec4 at(vec2 q)
{
    return texture(tex0, q * 0.5 + 0.5);
}

void main()
{
    // Cells measured in the -1 to 1 range. The full amount leaves no cell to
    // divide by: held just above none, where each quarter of the frame shows
    // the far end of its sampling (the limit the amount tends to). Cells too
    // many to count (cell size 0) read each pixel's own position.
    vec2 cells = max(vec2(size) * (1.0 - vec2(xamount, yamount)), vec2(1.0e-30));
    vec2 d = max(1.0 / cells, vec2(1.0e-30));
    vec2 q = texCoord0 * 2.0 - 1.0;
    vec2 u = d * floor(q / d);
    if (!interpolate) {
        outColor = at(u + d * 0.5);
        return;
    }
    vec2 w = abs(q - u) / d;
    vec4 top = mix(at(u), at(u + vec2(d.x, 0.0)), w.x);
    vec4 bottom = mix(at(u + vec2(0.0, d.y)), at(u + d), w.x);
    outColor = mix(top, bottom, w.y);
}
)glsl";

const char* const rayBody = R"glsl(
uniform sampler2D tex0;
uniform vec3 lightPos;
uniform ivec2 texdim;
uniform float dry;
uniform float wet;
uniform float rayLength;
uniform float decay;
uniform float time;
uniform float fadeIn;
uniform float lumThresh;
uniform float xyBend;
uniform int hiPass;
in vec2 texCoord0;
out vec4 outColor;

const int samples = 50;
const vec3 LumCoeff = vec3(0.2125, 0.7154, 0.0721);

float rand(vec2 v)
{
    return fract(sin(dot(v, (time + 0.2) * vec2(12.9898, 78.233))) * 43758.5453);
}

void main()
{
    vec2 tc = texCoord0;
    vec2 o = lightPos.xy;
    vec4 pixel = texture(tex0, tc);
    float ratio = aspectRatio(texdim);
    float dist = length((tc - o) / vec2(1.0, ratio));

    vec2 delta = tc - o;
    if (xyBend > 1.0)
        delta.x *= xyBend;
    else
        delta.y /= max(xyBend, 1.0e-30); // 0 only before the plugin set it
    delta *= rayLength / float(samples);

    vec3 sum = vec3(0.0);
    float weight = 1.0;
    for (int i = 0; i < samples; ++i) {
        vec2 sub = delta * float(i);
        sub += rand(sub * 0.254324211567) * delta;
        vec3 colour = texture(tex0, tc - sub).rgb;
        bool bright = dot(colour, LumCoeff) > lumThresh;
        if (bright == (hiPass != 0))
            sum += colour * weight;
        // A decay above 1 makes the weights grow; past 1e30 they would reach
        // infinity within the fifty samples, and a black sample times an
        // infinite weight is NaN.
        weight = clamp(weight * decay, -1.0e30, 1.0e30);
    }
    sum *= 0.1;
    if (fadeIn > 0.00001)
        sum *= clamp((pow(dist, 0.7) - 0.2 * fadeIn) / fadeIn, 0.0, 1.0);
    outColor = vec4(pixel.rgb * dry + sum * wet, pixel.a);
}
)glsl";

// Works backwards from the output pixel to the point it shows, so each setting is undone: scale 2
// divides, and a pixel 0.2 from the anchor reads 0.1 from it, which enlarges the picture. y is
// divided by the aspect ratio before the turn and multiplied back after it, or the picture would
// shear. The parts of wrapMode are weights for transparent, repeated, mirrored and clamped edges;
// they are summed without normalising, so they have to add up to 1 to keep the brightness.
const char* const transformBody = R"glsl(
uniform sampler2D tex0;
uniform ivec2 texdim;
uniform vec2 scale;
uniform vec2 position;
uniform vec2 anchorPoint;
uniform vec4 wrapMode;
uniform float dryWet;
uniform float rotation;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec2 tc = texCoord0;
    float ratio = aspectRatio(texdim);
    vec2 p = tc - anchorPoint - position;
    p.y /= ratio;
    p = rotate(p, rotation);
    p.y *= ratio;
    p = p / scale + anchorPoint;

    vec4 transformed = vec4(0.0);
    bool inside = all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)));
    if (wrapMode.x > 0.0 && inside)
        transformed += texture(tex0, p) * wrapMode.x;
    if (wrapMode.y > 0.0)
        transformed += texture(tex0, mod(p, 1.0)) * wrapMode.y;
    if (wrapMode.z > 0.0)
        transformed += texture(tex0, fold(p)) * wrapMode.z;
    if (wrapMode.w > 0.0)
        transformed += texture(tex0, clamp(p, 0.0, 1.0)) * wrapMode.w;
    outColor = mix(texture(tex0, tc), transformed, dryWet);
}
)glsl";

// Shared by "wavvy.frag" and "wavvy_2.frag": the two versions of the device
// draw the same picture.
const char* const wavvyBody = R"glsl(
uniform sampler2D tex0;
uniform ivec2 texdim;
uniform bool complex;
uniform float shape;
uniform float amount;
uniform float scale;
uniform float progressX;
uniform float progressY;
uniform float xmove;
uniform float ymove;
uniform vec4 wrapMode;
in vec2 texCoord0;
out vec4 outColor;

// The lattice repeats every 5000 units, so a phase may be shifted by 5000
// without changing the picture.
const float period = 5000.0;

float noise(vec2 p)
{
    return fract(sin(p.x + 13.4321 * p.y) * 3.3);
}

float smoothNoise(vec2 p)
{
    vec2 lo = mod(floor(p), period);
    vec2 hi = mod(ceil(p), period);
    vec2 f = smoothstep(0.0, 1.0, fract(p));
    float organic = mix(mix(noise(lo), noise(vec2(hi.x, lo.y)), f.x),
                        mix(noise(vec2(lo.x, hi.y)), noise(hi), f.x), f.y);
    float blocks = noise(vec2(lo.x, hi.y));
    return mix(organic, blocks, shape);
}

float moving(vec2 p, float t)
{
    float v = (smoothNoise(p - t) + 0.5 * smoothNoise(2.0 * p + t) + 0.25 * smoothNoise(4.0 * p - t)) * 0.616;
    if (complex)
        v = (v + 0.125 * smoothNoise(8.0 * p + t) + 0.0625 * smoothNoise(16.0 * p - t)) * 0.85;
    return v;
}

void main()
{
    vec2 tc = texCoord0;
    float ratio = aspectRatio(texdim);
    vec2 q = tc - 0.5;
    q.y /= ratio;
    vec2 p = q * scale + vec2(xmove, ymove);
    vec2 c = tc + vec2(moving(p, progressX) - 0.5, moving(p, progressY) - 0.5) * amount;

    // The edge modes blend coordinates, not colours.
    vec2 wrapped = vec2(0.0);
    if (wrapMode.x != 0.0)
        wrapped += c * wrapMode.x;
    if (wrapMode.y != 0.0)
        wrapped += fract(c) * wrapMode.y;
    if (wrapMode.z != 0.0)
        wrapped += fold(c) * wrapMode.z;
    if (wrapMode.w != 0.0)
        wrapped += clamp(c, 0.0, 1.0) * wrapMode.w;
    outColor = texture(tex0, wrapped);
}
)glsl";

// The order is fixed: the version line first, then the helpers, because the bodies call them and
// GLSL wants them declared earlier. A body must therefore carry no version directive of its own.
// The result is returned by value, so the caller has to keep the string for as long as its c_str()
// is in use.
std::string withHelpers(const char* body)
{
    return std::string("#version 150\n") + coordinateHelpers + body;
}

} // namespace

// The assembled sources are static and stand before the table, which takes their c_str() when it
// is initialised. As local variables they would be gone after the first call, leaving the entries
// dangling.
const std::vector<BuiltinShaderEntry>& distortionEntries()
{
    static const std::string bend = withHelpers(bendBody);
    static const std::string ray = withHelpers(rayBody);
    static const std::string transform = withHelpers(transformBody);
    // One string serves two entries, so both names give the same pointer. The shader shifts x and
    // y by two noise fields that share a position but have phases of their own. The octave weights
    // in moving peak at 1.75 * 0.616, about 1.08, and the two extra octaves with the factor 0.85
    // keep nearly the same peak; taking off 0.5 lets the shift go both ways.
    static const std::string wavvy = withHelpers(wavvyBody);
    static const std::vector<BuiltinShaderEntry> entries = {
        {"bend.frag", bend.c_str()},
        {"gaussian.frag", gaussian},
        {"feedback.frag", feedback},
        {"mirror.frag", mirror},
        {"pixelate.frag", pixelate},
        {"ray.frag", ray.c_str()},
        {"transform.frag", transform.c_str()},
        {"wavvy.frag", wavvy.c_str()},
        {"wavvy_2.frag", wavvy.c_str()},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
