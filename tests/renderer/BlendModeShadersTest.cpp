// Every shader blend mode drawn on the GPU and compared with the formula
// computed here on the CPU, for opaque, half and fully transparent layers.
#include "renderer/BlendModeShaders.h"
#include "renderer/BuiltinShaders.h"
#include "renderer/Processors.h"
#include "tests/renderer/RendererTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using namespace kestrava::lumaweave;
using renderer_testing::RendererTest;

namespace {

using Channel = std::function<float(float b, float s)>;
using Colour = std::array<float, 3>;

// The guard covers a full layer, where the quotient would divide by zero. For example, b 0 and s 1
// give 1 here, not NaN. Otherwise b 0.2 under s 0.7 gives 0.2 / 0.3, about 0.67.
float dodge(float b, float s) { return s == 1.0f ? 1.0f : std::min(b / (1.0f - s), 1.0f); }
// The mirror of dodge: s 0 gives 0 for every base, even white, where the division would be 0 / 0.
// For example, b 0.8 and s 0.5 give 1 - 0.2 / 0.5 = 0.6.
float burn(float b, float s) { return s == 0.0f ? 0.0f : std::max(1.0f - (1.0f - b) / s, 0.0f); }
// Each half of the layer's range is stretched to 0..1 before use. At s 0.5 the dodge gets 0 and
// returns the base unchanged.
float vivid(float b, float s) { return s < 0.5f ? burn(b, 2 * s) : dodge(b, 2 * (s - 0.5f)); }

// Hue is a fraction of a full turn, not degrees. A grey has no hue, so it gets hue 0 and
// saturation 0, which also keeps delta from dividing by zero below.
Colour rgbToHsl(const Colour& c)
{
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const float delta = mx - mn, l = (mx + mn) / 2;
    if (delta == 0)
        return {0, 0, l};
    const float s = l < 0.5f ? delta / (mx + mn) : delta / (2 - mx - mn);
    // Gives 1/2 for the largest channel and 2/3 for the smallest, so the hue is a sector's start
    // plus a difference of two of these. For (0.2, 0.6, 0.9), blue is largest: 2/3 + 0.571 - 0.667
    // = 0.571.
    auto d = [&](float ch) { return ((mx - ch) / 6 + delta / 2) / delta; };
    float h = c[0] == mx ? d(c[2]) - d(c[1]) : c[1] == mx ? 1.0f / 3 + d(c[0]) - d(c[2]) : 2.0f / 3 + d(c[1]) - d(c[0]);
    // Red largest with blue above green comes out negative: magenta (1, 0, 1) gives 1/2 - 2/3 =
    // -1/6, which wraps to 5/6.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    return {h, s, l};
}

// One channel's value along the hue circle: it climbs from f1 to f2 over the first sixth, stays at
// f2 up to one half, falls back by two thirds and stays at f1. The callers shift a hue in 0..1 by
// at most a third, so a single wrap is enough.
float hueToRgb(float f1, float f2, float h)
{
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (6 * h < 1) return f1 + (f2 - f1) * 6 * h;
    if (2 * h < 1) return f2;
    if (3 * h < 2) return f1 + (f2 - f1) * (2.0f / 3 - h) * 6;
    return f1;
}

Colour hslToRgb(const Colour& hsl)
{
    if (hsl[1] == 0)
        return {hsl[2], hsl[2], hsl[2]};
    // f2 is the largest channel and f1 the smallest; their mean is the lightness. Hue 0,
    // saturation 1 and lightness 0.5 give f2 1 and f1 0, which is pure red.
    const float f2 = hsl[2] < 0.5f ? hsl[2] * (1 + hsl[1]) : (hsl[2] + hsl[1]) - hsl[1] * hsl[2];
    const float f1 = 2 * hsl[2] - f2;
    return {hueToRgb(f1, f2, hsl[0] + 1.0f / 3), hueToRgb(f1, f2, hsl[0]), hueToRgb(f1, f2, hsl[0] - 1.0f / 3)};
}

// Which HSL components come from the layer (true) or the base (false).
std::function<Colour(const Colour&, const Colour&)> hslMode(bool hue, bool sat, bool light)
{
    // The flags are captured by value because the returned function outlives this call.
    return [=](const Colour& b, const Colour& s) {
        const Colour x = rgbToHsl(b), y = rgbToHsl(s);
        return hslToRgb({hue ? y[0] : x[0], sat ? y[1] : x[1], light ? y[2] : x[2]});
    };
}

std::function<Colour(const Colour&, const Colour&)> perChannel(Channel f)
{
    return [f](const Colour& b, const Colour& s) { return Colour{f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])}; };
}

// Scales the base by the layer's luminance and ignores its alpha. The layer (0.7, 0.3, 0.1) has
// luminance 0.397, so a base channel of 0.2 becomes 0.079.
Colour maskResult(const Colour& b, const Colour& s)
{
    const float y = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
    return {b[0] * y, b[1] * y, b[2] * y};
}

// The result is the blend at full strength; expected() mixes it with the base by amount and alpha.
struct Mode {
    int number;
    std::function<Colour(const Colour&, const Colour&)> result;
};

const std::vector<Mode>& modes()
{
    // Modes 2 and 3 share a formula and differ only in the weight expected() gives them. The 1e6
    // of mode 10 stays finite when mixed, and clamps to full on an 8-bit target.
    static const std::vector<Mode> table = {
        {1, perChannel([](float, float s) { return s; })},
        {2, maskResult},
        {3, maskResult},
        {4, perChannel(dodge)},
        {5, perChannel(burn)},
        {6, perChannel([](float b, float s) { return b * s; })},
        {7, perChannel([](float b, float s) { return std::fabs(b - s); })},
        {8, perChannel([](float b, float s) { return std::max(b - s, 0.0f); })},
        {9, perChannel([](float b, float s) { return (b + s) / 2; })},
        {10, perChannel([](float b, float s) { return s == 0 ? (b == 0 ? 0.0f : 1e6f) : b / s; })},
        {11, perChannel([](float b, float s) { return b + s - 2 * b * s; })},
        {12, hslMode(true, false, false)},
        {13, hslMode(false, true, false)},
        {14, hslMode(true, true, false)},
        {15, hslMode(false, false, true)},
        {16, perChannel([](float b, float s) { return std::min(s, b); })},
        {17, perChannel([](float b, float s) { return std::max(b + s - 1, 0.0f); })},
        {18, perChannel([](float b, float s) { return std::max(s, b); })},
        {19, perChannel([](float b, float s) { return 1 - (1 - b) * (1 - s); })},
        {20, perChannel([](float b, float s) { return std::min(b + s, 1.0f); })},
        {21, perChannel([](float b, float s) { return b > 0.5f ? 1 - 2 * (1 - b) * (1 - s) : 2 * b * s; })},
        {22, perChannel([](float b, float s) {
             // The base picks the branch, and exactly 0.5 takes the second: with s 1 that gives
             // 0.75, where the first would give 0.707. A layer of 0.5 leaves the base unchanged in
             // both.
             return b > 0.5f ? std::sqrt(b) * (2 * s - 1) + 2 * b * (1 - s) : 2 * b * s + b * b * (1 - 2 * s);
         })},
        {23, perChannel([](float b, float s) { return s > 0.5f ? 1 - 2 * (1 - s) * (1 - b) : 2 * s * b; })},
        {24, perChannel(vivid)},
        {25, perChannel([](float b, float s) {
             return s < 0.5f ? std::max(b + 2 * s - 1, 0.0f) : std::min(b + 2 * (s - 0.5f), 1.0f);
         })},
        {26, perChannel([](float b, float s) { return s < 0.5f ? std::min(2 * s, b) : std::max(2 * (s - 0.5f), b); })},
        {27, perChannel([](float b, float s) { return vivid(b, s) < 0.5f ? 0.0f : 1.0f; })},
    };
    return table;
}

testing_support::Rgba8 expected(const Mode& mode, const vec4& base, const vec4& layer, float amount)
{
    const Colour b{base.x, base.y, base.z}, s{layer.x, layer.y, layer.z};
    // Mode 2 leaves the layer's alpha out, so even a fully transparent layer changes the base.
    const float weight = mode.number == 2 ? amount : amount * layer.w;
    const Colour r = mode.result(b, s);
    auto store = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    testing_support::Rgba8 out;
    // In mode 1 the third pair has weight 0.5, so red is 0.8 + 0.1 * 0.5 = 0.85, stored as 217.
    const float mixed[3] = {b[0] + (r[0] - b[0]) * weight, b[1] + (r[1] - b[1]) * weight, b[2] + (r[2] - b[2]) * weight};
    // An infinite or NaN result times a zero weight would be NaN, so the base is taken outright.
    out.r = store(weight == 0 ? b[0] : mixed[0]);
    out.g = store(weight == 0 ? b[1] : mixed[1]);
    out.b = store(weight == 0 ? b[2] : mixed[2]);
    // Alpha is the sum of both, whatever the amount.
    out.a = store(std::clamp(layer.w + base.w, 0.0f, 1.0f));
    return out;
}

class BlendModeShadersTest : public RendererTest {
protected:
    testing_support::Rgba8 draw(int mode, const vec4& base, const vec4& layer, float amount)
    {
        ShaderProcessor pass("pass.vert", blendModeShaderName(mode));
        pass.setTexture("baseTex", solidTexture({4, 4}, base));
        pass.setTexture("blendTex", solidTexture({4, 4}, layer));
        pass.setUniform("amount", amount);
        auto target = renderer->CreateFbo({4, 4});
        pass.process(target);
        // Both textures are one solid colour, so one pixel stands for the whole target.
        return pixel(target, 1, 1);
    }
};

TEST_F(BlendModeShadersTest, EveryModeMatchesItsFormula)
{
    struct Pair { vec4 base; vec4 layer; float amount; };
    const Pair pairs[] = {
        {{0.2f, 0.6f, 0.9f, 1.0f}, {0.7f, 0.3f, 0.1f, 1.0f}, 1.0f},   // opaque, both sides of 0.5
        {{0.8f, 0.4f, 0.1f, 1.0f}, {0.25f, 0.75f, 0.5f, 0.5f}, 1.0f}, // half transparent layer
        {{0.8f, 0.4f, 0.1f, 0.5f}, {0.9f, 0.1f, 0.6f, 1.0f}, 0.5f},   // half amount, half base alpha
        {{0.3f, 0.5f, 0.7f, 1.0f}, {1.0f, 0.0f, 0.4f, 0.0f}, 1.0f},   // fully transparent layer
        {{0.0f, 0.5f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f},   // exact 0 and 1 channels
    };
    for (const auto& mode : modes()) {
        for (size_t i = 0; i < std::size(pairs); ++i) {
            const auto& p = pairs[i];
            const auto got = draw(mode.number, p.base, p.layer, p.amount);
            const auto want = expected(mode, p.base, p.layer, p.amount);
            // One 8-bit step of difference is allowed, since the GPU may round a value such as
            // 76.5 the other way.
            EXPECT_TRUE(testing_support::near(got, want, 1))
                << blendModeShaderName(mode.number) << " pair " << i << " got " << got << " want " << want;
        }
    }
}

TEST_F(BlendModeShadersTest, TransparentLayerLeavesBaseUnchangedExceptInMask)
{
    const vec4 base{0.3f, 0.5f, 0.7f, 1.0f};
    const vec4 clearBlack{0, 0, 0, 0};
    for (int mode = 1; mode <= 27; ++mode) {
        const auto got = draw(mode, base, clearBlack, 1.0f);
        // Mode 3 has the same formula but is weighted by alpha, so it belongs with the modes that
        // keep the base: 0.3, 0.5 and 0.7 are stored as 77, 128 and 179.
        if (mode == 2)
            EXPECT_EQ(got, (testing_support::Rgba8{0, 0, 0, 255})) << "Mask multiplies by the layer's luminance";
        else
            EXPECT_TRUE(testing_support::near(got, {77, 128, 179, 255}, 1)) << blendModeShaderName(mode) << " " << got;
    }
}

TEST(BlendModeShaderNames, NumbersOutsideTheShaderModesHaveNoEntry)
{
    for (int mode : {-1, 0, 28, 1000})
        EXPECT_EQ(blendModeShaderName(mode), "") << mode;
    EXPECT_EQ(blendModeShaderName(1), "blendModeAlpha.frag");
    EXPECT_EQ(blendModeShaderName(27), "blendModeHardMix.frag");
    // Each name must also be found among the built-in shaders, so a renamed or unregistered shader
    // fails here.
    for (int mode = 1; mode <= 27; ++mode)
        EXPECT_GE(BuiltinShaders::indexOf(blendModeShaderName(mode)), 0) << mode;
}

} // namespace

namespace {
TEST_F(BlendModeShadersTest, DivideByABlackLayerStaysFiniteOnFloatTargets)
{
    ShaderProcessor pass("pass.vert", blendModeShaderName(10));
    pass.setTexture("baseTex", solidTexture({4, 4}, {0.0f, 0.5f, 0.0f, 1.0f}));
    pass.setTexture("blendTex", solidTexture({4, 4}, {0.0f, 0.0f, 0.0f, 1.0f}));
    pass.setUniform("amount", 1.0f);
    // A float target keeps values above 1, infinities and NaN, which an 8-bit one could not show.
    auto target = renderer->CreateFloatFbo({4, 4});
    pass.process(target);
    const vec4 got = floatPixel(target, 1, 1);
    EXPECT_EQ(got.x, 0.0f) << "0 / 0 gives black, not NaN";
    // Green is 0.5 / 0: above 1 shows that the quotient was not cut to the displayable range.
    EXPECT_TRUE(std::isfinite(got.y) && got.y > 1.0f) << got.y;
}
} // namespace
