/*
 * Computes placements, easing curves, colours and weights from its arguments alone, keeping
 * nothing between calls. The placement functions compare the aspect ratios of picture and target
 * and centre the result, which may reach outside the target. Where a mode or an index comes from
 * settings, values out of range get a defined result instead of an error.
 */
#include "renderer/Helpers.h"

#include "renderer/Renderer.h"

#include <cmath>

const char* stretchModeName(int32_t mode)
{
    switch (mode) {
    case ScaleToFit: return "Scale To Fit";
    case ScaleToFill: return "Scale To Fill";
    case StretchToFill: return "Stretch To Fill";
    case OriginalSize: return "Original Size";
    default: return "";
    }
}

namespace {
// Offsets turn negative when the picture is larger than the target, so that it is cropped equally
// on both sides.
FloatRect centred(float w, float h, float tw, float th)
{
    const float x1 = (tw - w) * 0.5f;
    const float y1 = (th - h) * 0.5f;
    return {x1, y1, x1 + w, y1 + h};
}
} // namespace

// Sizes must be positive, as heights and ratios are divisors. Example: 1920 x 1080 in a 1080 x
// 1080 target has a = 1.78 and t = 1. ScaleToFill makes it 1920 wide, from x = -420 to 1500;
// ScaleToFit makes it 607.5 high, from y = 236.25 to 843.75.
FloatRect stretchRect(const ivec2& sourceSize, const ivec2& targetSize, StretchMode mode)
{
    const float sw = float(sourceSize.x), sh = float(sourceSize.y);
    const float tw = float(targetSize.x), th = float(targetSize.y);
    const float a = sw / sh;
    const float t = tw / th;
    switch (mode) {
    case ScaleToFill:
        return t > a ? centred(tw, tw / a, tw, th) : centred(a * th, th, tw, th);
    case StretchToFill:
        return {0, 0, tw, th};
    case OriginalSize: {
        const float x1 = float(targetSize.x - sourceSize.x) * 0.5f;
        const float y1 = float(targetSize.y - sourceSize.y) * 0.5f;
        return {x1, y1, x1 + sw, y1 + sh};
    }
    case ScaleToFit:
    default:
        // The track setting arrives unchecked; an unknown mode keeps the whole picture visible.
        return t > a ? centred(a * th, th, tw, th) : centred(tw, tw / a, tw, th);
    }
}

FloatRect scaleToFitRect(const ivec2& sourceSize, const ivec2& targetSize)
{
    return stretchRect(sourceSize, targetSize, ScaleToFit);
}

float easeOutQuint(float x)
{
    // The odd power keeps u's sign, so 0 gives 0 and 1 gives 1; 0.5 gives 1 - 0.03125 = 0.96875.
    const float u = x - 1.0f;
    return u * u * u * u * u + 1.0f;
}

float easeOutExpo(float x)
{
    // The curve alone would end at 1 - 1/1024, so the end is set to exactly 1.
    return x == 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * x);
}

namespace {
float hueChannel(float p, float q, float t)
{
    // One turn is enough to wrap, since hslToRgb moves a hue of 0-1 by at most a third.
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}
} // namespace

vec3 hslToRgb(const vec3& hsl)
{
    const float h = hsl.x, s = hsl.y, l = hsl.z;
    if (s == 0.0f)
        return {l, l, l};
    // q and p are the highest and lowest channel values, with l halfway between: s = 1 and l = 0.5
    // give q = 1 and p = 0.
    const float q = l < 0.5f ? l * (1.0f + s) : (s + l) - s * l;
    const float p = 2.0f * l - q;
    return {hueChannel(p, q, h + 1.0f / 3.0f), hueChannel(p, q, h), hueChannel(p, q, h - 1.0f / 3.0f)};
}

vec4 wrapModeWeights(int32_t a, int32_t b, float x)
{
    // Weights are added, not assigned, so equal indices sum to 1. With a = 1, b = 3 and x = 0.25
    // the result is (0, 0.75, 0, 0.25).
    float w[4] = {0, 0, 0, 0};
    if (a >= 0 && a < 4)
        w[a] += 1.0f - x;
    if (b >= 0 && b < 4)
        w[b] += x;
    return {w[0], w[1], w[2], w[3]};
}

float beatDivision(int32_t index)
{
    static const float beats[10] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 4.0f / 3.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    return index >= 0 && index < 10 ? beats[index] : 1.0f;
}

std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern is found at every position, and the loop below would not end.
    if (pattern.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Resuming inside the replacement could find it again for ever, and a
        // shorter one would make the search skip text.
        pos += replacement.size();
    }
    return text;
}

bool needsResize(const std::shared_ptr<kestrava::lumaweave::Fbo>& target, const ivec2& size)
{
    return !target || target->getSize() != size;
}

std::shared_ptr<kestrava::lumaweave::Fbo> imageOrFallback(
    const std::map<std::string, std::shared_ptr<kestrava::lumaweave::Fbo>>& images, const std::string& name,
    const std::shared_ptr<kestrava::lumaweave::Fbo>& fallback)
{
    auto it = images.find(name);
    // A name stored with a null picture also gets the fallback, which may itself be null.
    return it != images.end() && it->second ? it->second : fallback;
}
