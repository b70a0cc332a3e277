// The keyer drawn on the GPU and compared with its formulas computed here:
// each key (luma, RGB, hue, chroma) mixes background and fill by the matte,
// inverted too, with edges that meet or cross giving a hard step; and the
// pictures it falls back on when a sidechain is unbound, undrawn or of
// another size.
#include "foundation/TapKey.h"
#include "plugins/Keyer.h"
#include "tests/plugins/PluginGlTest.h"

#include <cmath>
#include <vector>

using namespace plugin_testing;
using kestrava::foundation::tapKey;
using kestrava::foundation::live::TransportState;

namespace {

// Four by two makes eight pixels, and each picture below lists eight, bottom row first. expected()
// pairs them by index, so changing the size means changing all the lists.
const ivec2 size{4, 2};
// Reds, a green, a blue, white, black, a warm grey, a magenta-red (hue near
// 1, far from red's 0 without wrap-around) and a half-transparent grey.
const Picture matte{size,
                    {{0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.8f, 0.2f, 1}, {0.2f, 0.3f, 0.9f, 1}, {1, 1, 1, 1},
                     {0, 0, 0, 1}, {0.5f, 0.45f, 0.4f, 1}, {0.95f, 0.1f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 0.5f}}};
// Red climbs by 0.1 from pixel to pixel, so a background read at the wrong place gives a wrong
// value.
const Picture background{size,
                         {{0, 0.2f, 0.9f, 1}, {0.1f, 0.2f, 0.9f, 1}, {0.2f, 0.2f, 0.9f, 1}, {0.3f, 0.2f, 0.9f, 1},
                          {0.4f, 0.2f, 0.9f, 1}, {0.5f, 0.2f, 0.9f, 1}, {0.6f, 0.2f, 0.9f, 1}, {0.7f, 0.2f, 0.9f, 1}}};
// Green climbs here instead, and alpha is 0.8 against the background's 1, so the mix of the alpha
// channel is tested too.
const Picture fillPicture{size,
                          {{0.9f, 0, 0.1f, 0.8f}, {0.9f, 0.1f, 0.1f, 0.8f}, {0.9f, 0.2f, 0.1f, 0.8f},
                           {0.9f, 0.3f, 0.1f, 0.8f}, {0.9f, 0.4f, 0.1f, 0.8f}, {0.9f, 0.5f, 0.1f, 0.8f},
                           {0.9f, 0.6f, 0.1f, 0.8f}, {0.9f, 0.7f, 0.1f, 0.8f}}};
// Stands in as the expected background wherever the keyer has none to draw.
const Picture transparent{size, std::vector<vec4>(8)};

// Picks the formula in keyOf only. The plugin is told its key by keyerType and colorUsing, so a
// case has to keep both in step; the luma cases send neither and rest on the plugin's defaults.
enum class Key { Luma, Rgb, Hue, Chroma };

// Hue as a fraction of the colour circle, from 0 up to 1. The magenta-red (0.95, 0.1, 0.3) gives
// (0.1 - 0.3) / 0.85 / 6 = -0.039, which wraps to 0.961.
float hue(const vec4& c)
{
    const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z}), d = mx - mn;
    // Greys, black and white have no spread to divide by; they get 0, the same hue as pure red,
    // and so count as close to a red key.
    if (d <= 0)
        return 0;
    float h = mx == c.x ? (c.y - c.z) / d : mx == c.y ? (c.z - c.x) / d + 2 : (c.x - c.y) / d + 4;
    h /= 6;
    // Only the red branch can go negative, when blue exceeds green.
    return h < 0 ? h + 1 : h;
}

vec2 chroma(const vec4& c)
{
    // The three weights add up to 1, so a grey's luma equals its channels and both chroma parts
    // come out near 0.
    const float y = 0.2989f * c.x + 0.5866f * c.y + 0.1145f * c.z;
    return {0.7132f * (c.x - y), 0.5647f * (c.z - y)};
}

// 0 shows the background, 1 the fill.
float keyOf(Key key, const vec4& m, const DeviceValues& v)
{
    if (key == Key::Luma) {
        // Settings arrive in percent. Without invert the ramp lies below the threshold, with
        // invert above it: at 40 and 20 it runs from 0.2 to 0.4, or from 0.4 to 0.6 and flipped.
        // The 0.3 grey is thus half fill normally and all fill when inverted.
        const float t = sentValue(v, "lumaThreshold", 0) / 100, s = sentValue(v, "lumaSmoothing", 0) / 100;
        const float intensity = (m.x + m.y + m.z) / 3;
        // Only exactly 1 inverts. With a smoothing of -30 the plain edges are 0.7 and 0.4; they
        // cross, and the hard step falls at the first, 0.7, so only the white pixel shows the
        // fill.
        return sentValue(v, "lumaInvert", 0) == 1 ? 1 - smoothStep(t, t + s, intensity)
                                                  : smoothStep(t - s, t, intensity);
    }
    // A key colour that was not sent counts as black, which makes the RGB distance the length of
    // the matte's colour.
    const vec4 k{sentValue(v, "colorKeyColor", 0, 0), sentValue(v, "colorKeyColor", 0, 1),
                 sentValue(v, "colorKeyColor", 0, 2), 1};
    float d = 0;
    if (key == Key::Rgb)
        d = std::sqrt((m.x - k.x) * (m.x - k.x) + (m.y - k.y) * (m.y - k.y) + (m.z - k.z) * (m.z - k.z));
    else if (key == Key::Hue)
        d = std::abs(hue(m) - hue(k));
    else {
        const vec2 a = chroma(m), b = chroma(k);
        d = std::hypot(a.x - b.x, a.y - b.y);
    }
    const float tol = sentValue(v, "colorTolerance", 0) / 100, smooth = sentValue(v, "colorSmoothing", 0) / 100;
    // The upper edge stops at 1 but the tolerance does not. 50 and 80 give a ramp from 0.5 to 1;
    // 100 gives 1 and 1, and 120 gives 1.2 and 1, both a hard step at the tolerance.
    return smoothStep(tol, std::clamp(tol + smooth, 0.0f, 1.0f), d);
}

// The matte is always the key source here, even when it is also passed as the fill.
std::vector<vec4> expected(Key key, const DeviceValues& values, const Picture& bg, const Picture& fill)
{
    std::vector<vec4> out;
    for (size_t i = 0; i < matte.pixels.size(); ++i)
        out.push_back(mix(bg.pixels[i], fill.pixels[i], keyOf(key, matte.pixels[i], values)));
    return out;
}

// The track ids have to match those in bothBound, where the background's comes first and the
// fill's second.
const uint64_t backgroundKey = tapKey(3, "Post FX");
const uint64_t fillKey = tapKey(4, "Post FX");
const std::pair<std::string, std::vector<juce::var>> bothBound{"sidechains", {3, 4}};

class KeyerTest : public PluginGlTest {
protected:
    // Each call makes its own Keyer, so no setting leaks from one case into the next. The float
    // target keeps the result from being rounded to 8 bits before the comparison.
    std::vector<vec4> run(const DeviceValues& values, const TapBuffers& taps)
    {
        Keyer keyer;
        sendValues(keyer, values);
        const auto output = renderer->CreateFloatFbo(size);
        keyer.process(TransportState(), picture(matte), output, taps);
        return floatPixels(output);
    }
    TapBuffers bothTaps() { return {{backgroundKey, picture(background)}, {fillKey, picture(fillPicture)}}; }
};

} // namespace

TEST_F(KeyerTest, EachKeyShowsTheFillWhereTheMatteMissesAndTheBackgroundWhereItMatches)
{
    struct Case {
        const char* name;
        Key key;
        DeviceValues values;
    };
    // sendValues expects every value to be accepted, so the ignored key type 2 and method 3 must
    // still return true from setParameter while leaving the hue key in force.
    const std::vector<Case> cases{
        {"luma: bright shows the fill", Key::Luma, {{"lumaThreshold", {40}}, {"lumaSmoothing", {20}}}},
        {"luma inverted: dark shows the fill", Key::Luma,
         {{"lumaThreshold", {40}}, {"lumaSmoothing", {20}}, {"lumaInvert", {1}}}},
        {"luma smoothing 0 is a hard step", Key::Luma, {{"lumaThreshold", {40}}, {"lumaSmoothing", {0}}}},
        {"luma inverted with smoothing 0", Key::Luma,
         {{"lumaThreshold", {40}}, {"lumaSmoothing", {0}}, {"lumaInvert", {1}}}},
        {"luma smoothing below 0 crosses the edges: a hard step", Key::Luma,
         {{"lumaThreshold", {40}}, {"lumaSmoothing", {-30}}}},
        {"luma invert 2 is not inverted", Key::Luma,
         {{"lumaThreshold", {40}}, {"lumaSmoothing", {20}}, {"lumaInvert", {2}}}},
        {"RGB key on red", Key::Rgb,
         {{"keyerType", {1}}, {"colorUsing", {0}}, {"colorKeyColor", {0.9, 0.1, 0.1}}, {"colorTolerance", {20}},
          {"colorSmoothing", {30}}}},
        {"hue key on red: the magenta-red is far away", Key::Hue,
         {{"keyerType", {1}}, {"colorUsing", {1}}, {"colorKeyColor", {0.9, 0.2, 0.1}}, {"colorTolerance", {5}},
          {"colorSmoothing", {10}}}},
        {"chroma key on green", Key::Chroma,
         {{"keyerType", {1}}, {"colorUsing", {2}}, {"colorKeyColor", {0.1, 0.8, 0.2}}, {"colorTolerance", {10}},
          {"colorSmoothing", {20}}}},
        {"colour smoothing 0 is a hard step", Key::Rgb,
         {{"keyerType", {1}}, {"colorKeyColor", {0, 0, 0}}, {"colorTolerance", {80}}, {"colorSmoothing", {0}}}},
        {"tolerance 0.5 and smoothing 0.8: the upper edge is clamped to 1", Key::Rgb,
         {{"keyerType", {1}}, {"colorKeyColor", {0, 0, 0}}, {"colorTolerance", {50}}, {"colorSmoothing", {80}}}},
        {"tolerance 1: the edges meet, a hard step", Key::Rgb,
         {{"keyerType", {1}}, {"colorKeyColor", {0, 0, 0}}, {"colorTolerance", {100}}, {"colorSmoothing", {10}}}},
        {"tolerance above 1: the edges cross, a hard step", Key::Rgb,
         {{"keyerType", {1}}, {"colorKeyColor", {0, 0, 0}}, {"colorTolerance", {120}}}},
        {"key type 2 and method 3 are ignored", Key::Hue,
         {{"keyerType", {1}}, {"colorUsing", {1}}, {"keyerType", {2}}, {"colorUsing", {3}},
          {"colorKeyColor", {0.9, 0.2, 0.1}}, {"colorTolerance", {5}}, {"colorSmoothing", {10}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceValues values = c.values;
        values.push_back(bothBound);
        expectPixels(run(values, bothTaps()), expected(c.key, c.values, background, fillPicture), 2e-3f);
    }
}

// Without a background the keyed-out area is transparent; without a fill the
// matte itself fills. A tap missing from this frame or of another size counts
// as no picture, never as a stretched or stale one.
TEST_F(KeyerTest, MissingSidechainPicturesFallBackToTransparentAndTheTracksOwnPicture)
{
    const DeviceValues luma{{"lumaThreshold", {40}}, {"lumaSmoothing", {20}}};
    // Nothing is drawn into it; only its size matters, since a tap of another size must not be
    // read.
    const auto otherSize = renderer->CreateFloatFbo({8, 4});
    struct Case {
        const char* name;
        std::vector<juce::var> sidechains; // empty: none sent
        TapBuffers taps;
        // References to the pictures at the top of the file, which outlive the cases.
        const Picture& bg;
        const Picture& fill;
    };
    // Position in the list decides the role: the text "none" holds the background's place so that
    // 4 stays the fill.
    const std::vector<Case> cases{
        {"no sidechains", {}, {}, transparent, matte},
        {"only a background bound", {3}, bothTaps(), background, matte},
        {"only a fill bound (background track id not an int)", {"none", 4}, bothTaps(), transparent, fillPicture},
        {"bound, but neither tap drawn", {3, 4}, {}, transparent, matte},
        {"taps of another size", {3, 4}, {{backgroundKey, otherSize}, {fillKey, otherSize}}, transparent, matte},
        {"an empty tap picture", {3, 4}, {{backgroundKey, nullptr}, {fillKey, picture(fillPicture)}}, transparent,
         fillPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceValues values = luma;
        // An empty list means the parameter is not sent at all, which differs from sending it
        // empty.
        if (!c.sidechains.empty())
            values.push_back({"sidechains", c.sidechains});
        expectPixels(run(values, c.taps), expected(Key::Luma, luma, c.bg, c.fill), 2e-3f);
    }
}

TEST_F(KeyerTest, RefusesNamesItDoesNotKnow)
{
    Keyer keyer;
    // The value itself is an ordinary one, so the refusal can only be down to the name.
    auto param = std::make_shared<kestrava::foundation::live::DeviceParam>("threshold");
    param->values = {50};
    EXPECT_FALSE(keyer.setParameter("threshold", param));
}
