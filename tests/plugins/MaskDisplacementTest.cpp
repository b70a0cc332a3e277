// Mask and the two displacements drawn on the GPU and compared with their
// formulas computed here, and the pictures they fall back on when the
// sidechain is unbound, undrawn, of another size or the input itself.
#include "foundation/TapKey.h"
#include "plugins/Displacement.h"
#include "plugins/Mask.h"
#include "tests/plugins/PluginGlTest.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace plugin_testing;
using kestrava::foundation::tapKey;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

namespace {

// 2:1, so a vertical displacement shows the aspect-ratio correction.
const ivec2 size{8, 4};

// Calls the function once for each index, bottom row first: index i lies in column i % 8 and row i
// / 8.
Picture makePicture(const std::function<vec4(int i)>& pixel)
{
    Picture p{size, {}};
    for (int i = 0; i < size.x * size.y; ++i)
        p.pixels.push_back(pixel(i));
    return p;
}

// Red rises and green falls by 1/32 per pixel, so no two pixels are alike and a wrong displacement
// shows. Alpha alternates between 0.5 and 1 to test that it moves along.
const Picture input = makePicture([](int i) {
    return vec4{float(i) / 32, 1 - float(i) / 32, float(i % 4) / 4, i % 2 ? 1.0f : 0.5f};
});
// Channel values 0, 0.5 and 1 move pixels by whole pixels in the cases below.
const Picture map = makePicture([](int i) {
    // Red, green and alpha run through the same three values, each a step apart: pixel 0 has 0,
    // 0.5 and 1. A cycle of three does not fit the width of eight, so the pattern shifts from row
    // to row.
    return vec4{float(i % 3) * 0.5f, float((i + 1) % 3) * 0.5f, 0.25f, float((i + 2) % 3) * 0.5f};
});
const Picture white = makePicture([](int) { return vec4{1, 1, 1, 1}; });

// The id 5 has to agree with the one in bound, or the tap would not be found.
const uint64_t mapKey = tapKey(5, "Post FX");
const std::pair<std::string, std::vector<juce::var>> bound{"sidechains", {5}};

// Channels 0 to 3 pick red, green, blue or alpha; 4 picks the length of the colour without alpha.
float channelWeight(const vec4& s, int channel)
{
    const float parts[4] = {s.x, s.y, s.z, s.w};
    const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // The quarter rounds down to 0 for channels 0 to 3 and to 1 for channel 4, which switches the
    // last line from the single channel to the length.
    const float t = std::floor(float(channel) * 0.25f);
    const float c = parts[std::clamp(channel, 0, 3)];
    return c + (length - c) * t;
}

// The borders 0 and 1 themselves count as inside.
bool outside(const vec2& p) { return p.x < 0 || p.y < 0 || p.x > 1 || p.y > 1; }
// Rounding down keeps the result positive for negative positions too: -0.25 becomes 0.75.
float wrap(float x) { return x - std::floor(x); }
// Mirror folding: even periods run forward, odd ones back.
float fold(float x) { return wrap(x / 2) < 0.5f ? wrap(x) : 1 - wrap(x); }

vec4 maskFormula(const vec4& c, const vec4& m, const DeviceValues& v)
{
    const float gain = sentValue(v, "sidechaingain", 1);
    // The gain's sign is dropped, and the mask's alpha plays no part. The result may exceed 1:
    // white gives 1.732.
    const float intensity = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z) * std::abs(gain);
    // The factor scales alpha as well as colour and is not clamped, so inverted white multiplies
    // by 1 - 1.732 = -0.732.
    return c * (sentValue(v, "invert", 0) == 1 ? 1 - intensity : intensity);
}

vec4 displacementFormula(const Picture& in, const Picture& m, const vec2& tc, const DeviceValues& v)
{
    const float weight = channelWeight(m.sample(tc), int(sentValue(v, "channel", 0)));
    const float amount = sentValue(v, "amount", 0), offset = sentValue(v, "offset", 0.5f);
    // Degrees to radians.
    const float angle = sentValue(v, "angle", 0) / 57.295776f;
    // With amount 0.25 and offset 0.5, a weight of 0 gives -0.125 and a weight of 1 gives +0.125.
    const float shift = -(offset - weight) * amount;
    // Angle 0 moves vertically, 90 sideways. The factor 8 / 4 makes a shift cover as many pixels
    // either way: 0.125 is one of eight columns, and doubled to 0.25 one of four rows.
    const vec2 p{tc.x + shift * std::sin(angle), tc.y + shift * std::cos(angle) * float(size.x) / float(size.y)};

    // The wrap mode is a sliding scale: 0 is transparent outside, 1 mirrored, 2 repeated, 3 the
    // edge pixels, 4 and up transparent again. A fraction blends two neighbours, so the steps
    // below must stay in this order, each mixing over the one before.
    const float w = sentValue(v, "wrapmode", 0);
    vec4 colour;
    if (w < 1)
        colour = outside(p) ? vec4{} : in.sample(p);
    // The limit of 1 lets this step serve both sides of mode 1: at 0.5 it mixes half over
    // transparent, at 1.5 it replaces the colour fully and the next step blends in half of the
    // repeat.
    if (w > 0 && w < 2)
        colour = mix(colour, in.sample({fold(p.x), fold(p.y)}), std::min(w, 1.0f));
    if (w > 1 && w < 3)
        colour = mix(colour, in.sample({wrap(p.x), wrap(p.y)}), std::min(w - 1, 1.0f));
    // Picture::sample clamps at the borders, which yields the edge pixels.
    if (w > 2)
        colour = mix(colour, in.sample(p), std::min(w - 2, 1.0f));
    // Only positions outside fade. Mode 3.5 fades by half; mode 7 would give 4, and without the
    // limit the colour would overshoot into negative values.
    if (w > 3 && outside(p))
        colour = mix(colour, vec4{}, std::min(w - 3, 1.0f));
    return colour;
}

vec4 displacementV2Formula(const Picture& in, const Picture& m, const vec2& tc, const DeviceValues& v)
{
    const vec4 s = m.sample(tc);
    const vec2 weight{channelWeight(s, int(sentValue(v, "channelx", 0))), channelWeight(s, int(sentValue(v, "channely", 0)))};
    // Amounts and offsets are percentages here, unlike in the first displacement.
    const vec2 amount{sentValue(v, "amountx", 0) / 100, sentValue(v, "amounty", 0) / 100};
    const vec2 offset{sentValue(v, "offsetx", 50) / 100, sentValue(v, "offsety", 50) / 100};
    // The weight counts twice: the move is (offset - 2 x weight) x amount. At 50 percent each,
    // weights 0, 0.5 and 1 move by +0.25, -0.25 and -0.75.
    vec2 p{tc.x - weight.x * amount.x + (offset.x - weight.x) * amount.x,
           tc.y - weight.y * amount.y + (offset.y - weight.y) * amount.y};
    if (sentValue(v, "wrapmode", 0) == 1)
        p = {wrap(p.x), wrap(p.y)};
    // Unless the mode is exactly 1, positions outside read the nearest edge pixel.
    return in.sample(p);
}

class MaskDisplacementTest : public PluginGlTest {
protected:
    // Passing a target as in lets a test hand the very same one over as a tap; without it the
    // input picture is uploaded afresh.
    std::vector<vec4> run(Effect& effect, const DeviceValues& values, const TapBuffers& taps,
                          std::shared_ptr<Fbo> in = nullptr)
    {
        sendValues(effect, values);
        const auto output = renderer->CreateFloatFbo(size);
        effect.process(TransportState(), in ? in : picture(input), output, taps);
        return floatPixels(output);
    }

    // Works the formula out at each pixel's centre. The moved picture is always the input; m is
    // the map alone.
    template <typename Formula>
    std::vector<vec4> expected(const Picture& m, const DeviceValues& values, Formula formula)
    {
        std::vector<vec4> out;
        for (size_t i = 0; i < input.pixels.size(); ++i)
            out.push_back(formula(input, m, input.centre(i), values));
        return out;
    }
};

} // namespace

TEST_F(MaskDisplacementTest, MaskMultipliesByTheMaskPicturesColourLength)
{
    struct Case {
        const char* name;
        const Picture& mask;
        DeviceValues values;
    };
    const std::vector<Case> cases{
        {"gain 1", map, {}},
        {"gain 0.5", map, {{"sidechaingain", {0.5}}}},
        {"inverted", map, {{"invert", {1}}}},
        {"invert 2 is not inverted", map, {{"invert", {2}}}},
        {"a white mask multiplies by the square root of 3", white, {}},
        {"inverted white: a negative factor", white, {{"invert", {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask;
        DeviceValues values = c.values;
        values.push_back(bound);
        const auto pixels = run(mask, values, {{mapKey, picture(c.mask)}});
        std::vector<vec4> want;
        for (size_t i = 0; i < input.pixels.size(); ++i)
            want.push_back(maskFormula(input.pixels[i], c.mask.pixels[i], c.values));
        // Much tighter than for the displacements, because this formula reads pixels by index and
        // interpolates nothing.
        expectPixels(pixels, want, 1e-5f);
    }
}

TEST_F(MaskDisplacementTest, MaskWithoutAUsablePictureCopiesItsInputExactly)
{
    // Uploaded once and shared, so that in the last case tap and input are one target, not two
    // equal ones.
    const auto in = picture(input);
    struct Case {
        const char* name;
        // Whether the sidechain is sent. The first case offers a usable tap without it, which must
        // not be picked up.
        bool bind;
        TapBuffers taps;
    };
    const std::vector<Case> cases{
        {"nothing bound", false, {{mapKey, picture(white)}}},
        {"bound, tap not drawn", true, {}},
        {"bound, empty tap", true, {{mapKey, nullptr}}},
        {"a tap of another size", true, {{mapKey, renderer->CreateFloatFbo({4, 4})}}},
        {"the mask is the input itself", true, {{mapKey, in}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask;
        // A tolerance of 0 demands an exact copy.
        expectPixels(run(mask, c.bind ? DeviceValues{bound} : DeviceValues{}, c.taps, in), input.pixels, 0.0f);
    }
}

TEST_F(MaskDisplacementTest, DisplacementMovesPixelsAlongItsAngleAndWrapsAtTheEdges)
{
    // Amount 0.25 moves by one pixel: with offset 0.5 a weight of 0 reads the
    // pixel below, 1 the pixel above, 0.5 stays.
    const DeviceValues onePixel{{"channel", {0}}, {"amount", {0.25}}};
    // Added values come after the basic ones, and sentValue takes the last one sent under a name,
    // so a later channel 3 overrides channel 0.
    const auto with = [&](DeviceValues more) {
        DeviceValues all = onePixel;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* name;
        const Picture& map;
        DeviceValues values;
    };
    const std::vector<Case> cases{
        {"amount 0 is the identity whatever the map", map, {{"channel", {4}}, {"amount", {0}}, {"angle", {30}}}},
        {"a white map pushes every pixel off the frame: transparent black", white, {{"amount", {4}}}},
        {"one pixel up or down, transparent outside", map, onePixel},
        {"mirrored outside", map, with({{"wrapmode", {1}}})},
        {"repeated outside", map, with({{"wrapmode", {2}}})},
        {"the edge pixels outside", map, with({{"wrapmode", {3}}})},
        {"half transparent, half mirrored", map, with({{"wrapmode", {0.5}}})},
        {"fading to transparent outside", map, with({{"wrapmode", {3.5}}})},
        {"beyond full fade stays transparent, never negative", map, with({{"wrapmode", {7}}})},
        {"sideways at 90 degrees", map, with({{"angle", {90}}})},
        {"by the alpha channel, another offset", map, with({{"channel", {3}}, {"offset", {0}}, {"wrapmode", {2}}})},
        {"by the colour's length", map, {{"channel", {4}}, {"amount", {0.1}}, {"wrapmode", {2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Displacement effect;
        DeviceValues values = c.values;
        // Only the effect needs the binding; the formula is given the map directly.
        values.push_back(bound);
        expectPixels(run(effect, values, {{mapKey, picture(c.map)}}), expected(c.map, c.values, displacementFormula),
                     6e-3f);
    }
}

TEST_F(MaskDisplacementTest, DisplacementV2MovesEachAxisByItsOwnChannel)
{
    // Amounts of 50 percent move by a quarter of the frame forward, a quarter
    // back or three quarters back (weights 0, 0.5, 1).
    const DeviceValues axes{{"channelx", {0}}, {"channely", {1}}, {"amountx", {50}}, {"amounty", {50}}};
    DeviceValues wrapped = axes;
    wrapped.push_back({"wrapmode", {1}});
    struct Case {
        const char* name;
        DeviceValues values;
    };
    const std::vector<Case> cases{
        {"default offsets, amounts 0: unchanged", {{"channelx", {4}}, {"channely", {3}}}},
        {"each axis by its channel, edges clamped", axes},
        {"wrap mode 1 repeats the picture", wrapped},
        {"other offsets", {{"channelx", {3}}, {"amountx", {25}}, {"offsetx", {100}}, {"amounty", {-25}}, {"offsety", {0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplacementV2 effect;
        DeviceValues values = c.values;
        values.push_back(bound);
        expectPixels(run(effect, values, {{mapKey, picture(map)}}), expected(map, c.values, displacementV2Formula),
                     6e-3f);
    }
}

// A map track without a usable picture makes the track's own picture the map.
TEST_F(MaskDisplacementTest, DisplacementsWithoutAUsableMapReadTheirOwnPicture)
{
    const DeviceValues v3{{"channel", {0}}, {"amount", {0.25}}, {"wrapmode", {2}}};
    const DeviceValues v2{{"channelx", {0}}, {"amountx", {50}}, {"wrapmode", {1}}};
    // Neither entry holds a picture of the input's size under the map's key.
    const std::vector<std::pair<const char*, TapBuffers>> fallbacks{
        {"tap not drawn", {}},
        {"tap of another size", {{mapKey, renderer->CreateFloatFbo({4, 4})}}},
    };
    for (const auto& [name, taps] : fallbacks) {
        SCOPED_TRACE(name);
        {
            Displacement effect;
            DeviceValues values = v3;
            values.push_back(bound);
            // The input doubles as the map. Pixel 0 has red 0, so it reads one row down, which
            // repeats round to the top row.
            expectPixels(run(effect, values, taps), expected(input, v3, displacementFormula), 6e-3f);
        }
        {
            DisplacementV2 effect;
            // No sidechain is sent here, so this also covers a V2 with nothing bound.
            expectPixels(run(effect, v2, taps), expected(input, v2, displacementV2Formula), 6e-3f);
        }
    }
}
