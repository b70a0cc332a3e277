// The colour effects drawn on the GPU and compared with their formulas
// computed here: each effect alone for a table of settings, the three in one
// track chain fed by the plugin host, and device values that are out of
// range, not numbers or of the wrong type.
#include "foundation/PluginManager.h"
#include "plugins/BrightnessContrast.h"
#include "plugins/ColorControl.h"
#include "plugins/HueSaturation.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/Helpers.h"
#include "tests/plugins/PluginGlTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using kestrava::foundation::PluginManager;
using kestrava::foundation::live::Device;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

namespace {

using Settings = std::vector<std::pair<std::string, juce::var>>;

// 4 x 2 has to match the eight pixels listed below. They include black, white, a plain grey and
// pixels with partial alpha, which reach the special branches of the formulas.
const ivec2 pictureSize{4, 2};
const std::vector<vec4> inputPixels = {
    {0.1f, 0.2f, 0.3f, 1.0f}, {0.9f, 0.5f, 0.1f, 0.8f}, {0.3f, 0.7f, 0.6f, 1.0f},  {1.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.4f, 0.45f, 0.5f}, {0.8f, 0.2f, 0.7f, 1.0f}, {0.25f, 0.25f, 0.25f, 0.25f},
};

// --- The formulas, one pixel at a time.

float setting(const Settings& settings, const std::string& name, float fallback)
{
    // The first entry of a name wins, and a name not in the list gives the fallback. The fallbacks
    // passed by the formulas are therefore the values an effect is expected to use before the
    // device has sent any.
    for (const auto& [key, value] : settings)
        if (key == name)
            return float(double(value));
    return fallback;
}

// Contrast stretches each channel about 0.62, then brightness scales all four, alpha included.
// With brightness 0.5 and contrast 2, 0.9 becomes (0.62 + 0.56) x 0.5 = 0.59, while 0.1 becomes
// -0.21: nothing is clamped here.
vec4 brightnessContrast(const vec4& c, const Settings& s)
{
    const float b = setting(s, "brightness", 1.0f), k = setting(s, "contrast", 1.0f);
    auto channel = [&](float x) { return (0.62f + (x - 0.62f) * k) * b; };
    return {channel(c.x), channel(c.y), channel(c.z), c.w * b};
}

// Hexcone HSV: hue 0 red, 1/3 green, 2/3 blue.
vec3 rgbToHsv(const vec4& c)
{
    // Hue comes from the largest channel and the difference of the other two. For (0.8, 0.2, 0.7)
    // d is 0.6 and red leads, so h is -0.5 / 0.6 / 6 = -0.139, wrapped to 0.861; saturation is
    // 0.75 and value 0.8. A grey pixel has d = 0 and keeps hue 0, which avoids a division by zero.
    const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z}), d = mx - mn;
    float h = 0.0f;
    if (d > 0.0f) {
        if (mx == c.x)
            h = (c.y - c.z) / d / 6.0f;
        else if (mx == c.y)
            h = ((c.z - c.x) / d + 2.0f) / 6.0f;
        else
            h = ((c.x - c.y) / d + 4.0f) / 6.0f;
        if (h < 0.0f)
            h += 1.0f;
    }
    // Black has no largest channel to divide by, so its saturation is set to 0.
    return {h, mx > 0.0f ? d / mx : 0.0f, mx};
}

// Turns the hue, scales the saturation and goes straight back to RGB. The fallback saturation is
// 0, so without settings each channel becomes the value: (0.1, 0.2, 0.3) turns into 0.3 grey.
vec4 hueSaturation(const vec4& c, const Settings& s)
{
    vec3 hsv = rgbToHsv(c);
    hsv.x += setting(s, "hue", 0.0f);
    hsv.y *= setting(s, "saturation", 0.0f);
    auto channel = [&](float offset) {
        // Subtracting the floor keeps only the fraction, so negative turns and turns beyond a full
        // circle wrap. Pure red turned by 0.25 has f = 0.25, 0.917 and 0.583 for red, green and
        // blue, which gives p = 0.5, 1 and 0.
        float f = hsv.x + offset;
        f -= std::floor(f);
        const float p = std::clamp(std::abs(f * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
        // Saturation is not limited to 1: at 1.5 a channel with p = 0 becomes -0.5 times the
        // value, and the negative result is kept.
        return hsv.z * (1.0f + (p - 1.0f) * hsv.y);
    };
    return {channel(1.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f), c.w};
}

// The smoothstep curve: 0 up to e0, 1 from e1 on, with level ends. The two edges must differ,
// since equal ones divide by zero; the callers switch to a hard step when the separation is 0.
float smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

vec3 mix3(const vec3& a, const vec3& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
vec3 scale(const vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Works in stages: gain and curve per channel, luminance of that result, a colour for each stop, a
// choice or blend of the stops by luminance, and last the mix with the untouched pixel.
vec4 colorControl(const vec4& c, const Settings& s)
{
    // Only a value of exactly 1 links the channels, whereas the colorize flags further down are on
    // for anything but 0.
    const bool linkMult = setting(s, "linkMult", 0) == 1, linkPow = setting(s, "linkPow", 0) == 1;
    const float rMult = setting(s, "rMult", 1), rPow = setting(s, "rPow", 0);
    const float mult[3] = {rMult, linkMult ? rMult : setting(s, "gMult", 1), linkMult ? rMult : setting(s, "bMult", 1)};
    const float pw[3] = {rPow, linkPow ? rPow : setting(s, "gPow", 0), linkPow ? rPow : setting(s, "bPow", 0)};
    const float in[3] = {c.x, c.y, c.z};
    float out[3];
    for (int i = 0; i < 3; ++i) {
        // A negative gain works on the inverted channel: 0.2 at -1 gives 0.8. The exponent is 3 to
        // the power of the setting, so 0 leaves the value alone and 1 cubes it: 0.9 with gain 0.5
        // and curve 1 gives 0.45 cubed, about 0.091.
        const float x = mult[i] >= 0 ? in[i] * mult[i] : (1 - in[i]) * std::abs(mult[i]);
        // A negative channel (a float picture) has no real power: it counts as 0.
        out[i] = std::pow(std::max(x, 0.0f), std::pow(3.0f, pw[i]));
    }
    const vec3 rgb{out[0], out[1], out[2]};
    const float Y = 0.2125f * rgb.x + 0.7154f * rgb.y + 0.0721f * rgb.z;
    const float keepLuma = setting(s, "keepLuma", 1);
    // k is the brightness given to the stop colours. At keepLuma 1 it equals Y, at 0 it is 1, and
    // at -1 it is 1 - Y. For Y = 0.4, a setting of 0.5 gives 0.7 and -0.5 gives 0.8.
    const float k = keepLuma > 0 ? 1 + (Y - 1) * keepLuma : 1 + (1 - Y - 1) * std::abs(keepLuma);

    auto colour = [&](const char* h, const char* sat, const char* l, float dh, float ds, float dl) {
        return hslToRgb({setting(s, h, dh), setting(s, sat, ds), setting(s, l, dl)});
    };
    const bool onA = setting(s, "colorizeA", 0) != 0, onB = setting(s, "colorizeB", 0) != 0,
               onC = setting(s, "colorizeC", 0) != 0;
    // A stop that is off stands for the pixel after gain and curve, and is not scaled by k.
    const vec3 pA = onA ? scale(colour("aH", "aS", "aL", 0, 0, 0), k) : rgb;
    const vec3 pB = onB ? scale(colour("bH", "bS", "bL", 0.5f, 0.5f, 0.5f), k) : rgb;
    const vec3 pC = onC ? scale(colour("cH", "cS", "cL", 1, 1, 1), k) : rgb;
    const float mp = setting(s, "midPoint", 1), sep = setting(s, "separation", 1);

    vec3 result;
    // The order of the tests matters. This branch takes C alone and also no colour at all, where
    // pC is the pixel itself. A or B alone follow, then A with C; the last branch is left with B
    // and at least one other.
    if (!onA && !onB)
        result = pC;
    else if (!onB && !onC)
        result = pA;
    else if (!onA && !onC)
        result = pB;
    else if (!onB) {
        // The blend reaches 0.5 at the midpoint from both sides. With midpoint and separation 0.5
        // it runs from Y = 0.25 to 0.75, and Y = 0.375 gives 0.25. At separation 0 the edges
        // coincide, so it becomes a step.
        const float v = Y < mp ? (sep == 0 ? 0 : 0.5f * smooth(mp * (1 - sep), mp, Y))
                               : (sep == 0 ? 1 : 0.5f + 0.5f * smooth(mp, 1 - (1 - mp) * (1 - sep), Y));
        result = mix3(pA, pC, v);
    } else {
        // A meets B at half the midpoint and B meets C that far above it. Midpoint 0.6 and
        // separation 0.4 give crossings at 0.3 and 0.9 with a fade of 0.12 to each side. For
        // separations from 0 to 1 both halves give pure B at the midpoint, so there is no jump.
        const float h = mp / 2, crossing = Y < mp ? h : mp + h, fade = h * sep;
        const float v = fade > 0 ? smooth(crossing - fade, crossing + fade, Y) : (Y >= crossing ? 1.0f : 0.0f);
        result = Y < mp ? mix3(pA, pB, v) : mix3(pB, pC, v);
    }
    // The dry side is the pixel as it came in, before gain and curve, and alpha passes through
    // unchanged.
    const float dw = setting(s, "dryWet", 1);
    const vec3 dry{c.x, c.y, c.z};
    const vec3 mixed = mix3(dry, result, dw);
    return {mixed.x, mixed.y, mixed.z, c.w};
}

bool close(const vec4& actual, const vec4& expected)
{
    // The tolerance is absolute up to 1 and relative above, so an expected 5 allows 0.01. A NaN in
    // the actual pixel fails, as comparisons with NaN are false.
    auto ok = [](float a, float e) { return std::abs(a - e) <= 2e-3f * std::max(1.0f, std::abs(e)); };
    return ok(actual.x, expected.x) && ok(actual.y, expected.y) && ok(actual.z, expected.z) && ok(actual.w, expected.w);
}

std::string describe(const vec4& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ", " +
           std::to_string(p.w) + ")";
}

bool finite(const vec4& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

// Sends the settings in list order, and fails the test when the effect does not know a name, so a
// misspelt setting cannot pass unnoticed as a default.
void sendSettings(kestrava::foundation::Plugin& plugin, const Settings& settings)
{
    for (const auto& [name, value] : settings) {
        auto param = std::make_shared<DeviceParam>(name);
        param->values = {value};
        EXPECT_TRUE(plugin.setParameter(name, param)) << name;
    }
}

using Formula = std::function<vec4(const vec4&, const Settings&)>;

struct Case {
    const char* name;
    Settings settings;
};

class ColourEffectsTest : public plugin_testing::PluginGlTest {
protected:
    // The effect's picture of the input pixels on a float target.
    std::vector<vec4> run(Effect& effect)
    {
        // A float target keeps the negative channels and those above 1 that the formulas produce;
        // an 8-bit one would cut them off.
        const auto output = renderer->CreateFloatFbo(pictureSize);
        effect.process(TransportState(), picture(pictureSize, inputPixels), output, {});
        return floatPixels(output);
    }

    // Gives the same settings to an effect and to its formula and compares the two for every input
    // pixel.
    template <typename EffectClass>
    void checkTable(const std::vector<Case>& cases, const Formula& formula)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A new effect for each case, so settings left out of a row really are the effect's
            // defaults and not values of the row before.
            EffectClass effect;
            sendSettings(effect, c.settings);
            const auto pixels = run(effect);
            for (size_t i = 0; i < inputPixels.size(); ++i) {
                const vec4 expected = formula(inputPixels[i], c.settings);
                EXPECT_TRUE(close(pixels[i], expected)) << "pixel " << i << ": got " << describe(pixels[i])
                                                        << ", expected " << describe(expected);
            }
        }
    }
};

} // namespace

TEST_F(ColourEffectsTest, BrightnessContrastFollowsItsFormula)
{
    checkTable<BrightnessContrast>(
        {
            {"defaults leave the picture alone", {}},
            {"darker and harder", {{"brightness", 0.5}, {"contrast", 2.0}}},
            {"contrast 0 is flat grey scaled by brightness", {{"contrast", 0}, {"brightness", 0.8}}},
            {"brightness 0 is transparent black", {{"brightness", 0}}},
            {"negative contrast turns the picture about the grey", {{"contrast", -1.0}}},
            {"an int value converts", {{"brightness", 2}}},
        },
        brightnessContrast);
}

TEST_F(ColourEffectsTest, HueSaturationFollowsItsFormula)
{
    checkTable<HueSaturation>(
        {
            {"before the device sent anything the picture is grey", {}},
            {"a quarter turn at full saturation", {{"hue", 0.25}, {"saturation", 1.0}}},
            {"a negative turn, saturation raised", {{"hue", -0.3}, {"saturation", 1.5}}},
            {"more than a full turn, half saturation", {{"hue", 1.5}, {"saturation", 0.5}}},
        },
        hueSaturation);
}

TEST_F(ColourEffectsTest, ColorControlFollowsItsFormula)
{
    const Settings colours = {{"aH", 0.6}, {"aS", 1.0}, {"aL", 0.3}, {"bH", 0.3}, {"bS", 0.7},
                              {"bL", 0.5}, {"cH", 0.1}, {"cS", 0.9}, {"cL", 0.7}};
    // Puts a case's own settings after the shared colours. They must not repeat a colour's name,
    // because setting() takes the first entry while the effect is sent both.
    auto with = [&](Settings more) {
        Settings all = colours;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // In the linked case the green and blue values are far from the red ones, so using them by
    // mistake would show. In the last case luminance below 0.3 falls to A, which is off and keeps
    // the pixel; from 0.3 B takes over and from 0.9 C.
    checkTable<ColorControl>(
        {
            {"defaults with no colouring pass the picture through", {}},
            {"gains and curves per channel, a negative gain inverts",
             {{"rMult", 0.5}, {"gMult", -1.0}, {"bMult", 2.0}, {"rPow", 1.0}, {"gPow", -0.5}, {"bPow", 0.3}}},
            {"linked gain and curve ignore green and blue",
             {{"linkMult", 1}, {"rMult", 0.7}, {"gMult", 5.0}, {"bMult", -3.0},
              {"linkPow", 1}, {"rPow", 0.5}, {"gPow", 9.0}, {"bPow", -9.0}}},
            {"a link flag of 2 is off", {{"linkMult", 2}, {"rMult", 0.7}, {"gMult", 0.2}}},
            {"colour A alone", with({{"colorizeA", 1}, {"keepLuma", 1.0}})},
            {"B alone, half luminance kept, half wet", with({{"colorizeB", 1}, {"keepLuma", 0.3}, {"dryWet", 0.5}})},
            {"A to C, soft band", with({{"colorizeA", 1}, {"colorizeC", 1}, {"separation", 0.5}, {"midPoint", 0.5}})},
            {"A to C, hard step", with({{"colorizeA", 1}, {"colorizeC", 1}, {"separation", 0}, {"midPoint", 0.5}})},
            {"three stops, inverted luminance",
             with({{"colorizeA", 1}, {"colorizeB", 1}, {"colorizeC", 1}, {"separation", 0.4}, {"midPoint", 0.6},
                   {"keepLuma", -0.5}})},
            {"B and C, hard steps: the off colour keeps the pixel",
             with({{"colorizeB", 1}, {"colorizeC", 1}, {"separation", 0}, {"midPoint", 0.6}})},
        },
        colorControl);
}

TEST_F(ColourEffectsTest, UnknownNamesAreRefusedAndChangeNothing)
{
    BrightnessContrast brightness;
    HueSaturation hue;
    ColorControl control;
    for (kestrava::foundation::Plugin* plugin : std::initializer_list<kestrava::foundation::Plugin*>{&brightness, &hue, &control}) {
        SCOPED_TRACE(plugin->getTypeName().toStdString());
        auto param = std::make_shared<DeviceParam>("Brightness");
        // Brightness 0 would make the picture transparent black, so if the capitalised name were
        // accepted the comparison below would fail.
        param->values = {0.0};
        EXPECT_FALSE(plugin->setParameter("Brightness", param));
        EXPECT_FALSE(plugin->setParameter("sidechains", param));
    }
    const auto pixels = run(brightness);
    for (size_t i = 0; i < inputPixels.size(); ++i)
        EXPECT_TRUE(close(pixels[i], inputPixels[i])) << i;
    // These are pointer type names as the Itanium C++ ABI mangles them: P for pointer, the length
    // of the name, then the name. Renaming a class changes the string.
    EXPECT_EQ(brightness.getTypeName(), "P18BrightnessContrast");
    EXPECT_EQ(control.getTypeName(), "P12ColorControl");
}

namespace {

// One track whose chain holds the three colour devices, served by the host.
class ColourChainTest : public ColourEffectsTest {
protected:
    void SetUp() override
    {
        ColourEffectsTest::SetUp();
        manager.registerPlugin<BrightnessContrast>("brightnessContrast", 2);
        manager.registerPlugin<ColorControl>("colorcontrol", 1);
        manager.registerPlugin<HueSaturation>("hueSaturation", 2);
        auto track = state.getOrCreateTrack(1);
        chain = {device(11, "brightnessContrast", 2), device(12, "hueSaturation", 2), device(13, "colorcontrol", 1)};
        // The ids give the order in which the effects run. The expected values in the test apply
        // the formulas in the same order, and the results depend on it.
        state.setChainDevices(*track->deviceChain, {11, 12, 13});
    }
    void TearDown() override
    {
        // The plugins go before the base fixture is torn down, the reverse of the order in SetUp.
        manager.clear();
        ColourEffectsTest::TearDown();
    }

    // The class and version given here have to match a registration in SetUp for the host to find
    // a plugin.
    std::shared_ptr<Device> device(int64_t id, const char* deviceClass, int32_t version)
    {
        auto d = state.getOrCreateDevice(id);
        d->role = kestrava::foundation::live::DeviceRole::Effect;
        d->app = 1;
        d->isVideoDevice = true;
        d->isActive = true;
        d->deviceClass = deviceClass;
        d->version = version;
        return d;
    }

    // Replaces the values of the named parameters only; the others keep what an earlier call
    // stored.
    void send(Device& d, const Settings& settings)
    {
        for (const auto& [name, value] : settings)
            d.getOrCreateParam(name)->values = {value};
    }

    // What the compositor does with a chain: picture on the read side, each
    // effect from the read side to the write side, then a swap.
    std::vector<vec4> frame(bool use32bit)
    {
        const TransportState transport(0.0f, 120.0f, 1.0, true);
        // The update has to come before the drawing, as it hands the devices' present values to
        // the plugins that the loop below looks up.
        manager.update(transport, state);
        DoubleBuffer buffer(pictureSize.x, pictureSize.y, "track", use32bit);
        // The picture goes to the write side, and the swap makes it the read side for the first
        // effect.
        picture(pictureSize, inputPixels)->blit(buffer.toBuffer());
        buffer.swap();
        for (const auto& d : chain)
            if (auto effect = std::dynamic_pointer_cast<Effect>(manager.findPlugin(*d))) {
                effect->process(transport, buffer.fromBuffer(), buffer.toBuffer(), {});
                buffer.swap();
            }
        // The swap after the last effect left the result on the read side; this one brings it back
        // to the write side, which is read out next.
        buffer.swap();
        return floatPixels(buffer.toBuffer());
    }

    PluginManager manager{{0, 1}};
    LiveState state;
    std::vector<std::shared_ptr<Device>> chain;
};

vec4 quantised(const vec4& p)
{
    auto q = [](float x) { return std::round(std::clamp(x, 0.0f, 1.0f) * 255.0f) / 255.0f; };
    return {q(p.x), q(p.y), q(p.z), q(p.w)};
}

} // namespace

TEST_F(ColourChainTest, TheHostFeedsTheChainAndThePictureFollowsTheFormulas)
{
    // The cases run in order on the same devices. The first has to send saturation 1, because
    // without it the hue effect turns the picture grey.
    const struct {
        const char* name;
        Settings brightness, hue, control;
    } cases[] = {
        {"neutral settings", {}, {{"saturation", 1.0}}, {}},
        {"all three at work",
         {{"brightness", 0.9}, {"contrast", 1.4}},
         {{"hue", 0.2}, {"saturation", 0.7}},
         {{"rMult", 0.8}, {"gPow", 0.4}, {"colorizeA", 1}, {"colorizeC", 1}, {"aH", 0.6}, {"aS", 1.0}, {"aL", 0.4},
          {"midPoint", 0.4}, {"dryWet", 0.75}}},
        {"a later frame with new values",
         {{"contrast", 0.5}},
         {{"hue", -0.1}, {"saturation", 2.0}},
         {{"linkMult", 1}, {"rMult", -0.9}, {"keepLuma", 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(*chain[0], c.brightness);
        send(*chain[1], c.hue);
        send(*chain[2], c.control);
        // Every value the devices hold reaches the plugins every frame, so
        // earlier cases' values still count: collect what each device holds.
        auto held = [](const Device& d) {
            // In the third case this still returns brightness 0.9 from the second, next to the new
            // contrast 0.5.
            Settings s;
            for (const auto& param : d.params)
                s.emplace_back(param->name.toStdString(), param->values.at(0));
            return s;
        };
        for (bool use32bit : {true, false}) {
            SCOPED_TRACE(use32bit ? "float buffers" : "8-bit buffers");
            const auto pixels = frame(use32bit);
            for (size_t i = 0; i < inputPixels.size(); ++i) {
                vec4 expected = inputPixels[i];
                expected = brightnessContrast(expected, held(*chain[0]));
                // With 8-bit buffers each effect's result is rounded and clamped before the next
                // one reads it, so the model has to do this between the formulas and not just at
                // the end.
                if (!use32bit)
                    expected = quantised(expected);
                expected = hueSaturation(expected, held(*chain[1]));
                if (!use32bit)
                    expected = quantised(expected);
                expected = colorControl(expected, held(*chain[2]));
                if (!use32bit)
                    expected = quantised(expected);
                // An 8-bit rounding difference in one effect can grow in the next, hence four
                // steps, about 0.016, against 0.002 for float buffers.
                const float tolerance = use32bit ? 2e-3f : 4.0f / 255.0f;
                EXPECT_TRUE(std::abs(pixels[i].x - expected.x) <= tolerance &&
                            std::abs(pixels[i].y - expected.y) <= tolerance &&
                            std::abs(pixels[i].z - expected.z) <= tolerance &&
                            std::abs(pixels[i].w - expected.w) <= tolerance)
                    << "pixel " << i << ": got " << describe(pixels[i]) << ", expected " << describe(expected);
            }
        }
    }
}

TEST_F(ColourEffectsTest, DeviceValuesOutOfRangeNotNumbersOrOfTheWrongTypeNeverPoisonThePicture)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two outcomes are expected. Values that are or read as NaN or infinity leave the earlier
    // setting in force; the rest are accepted and only have to give finite pixels. 1e300 is finite
    // as a double but beyond the range of a float.
    const struct {
        const char* name;
        juce::var value;
        bool keepsPrevious; // refused: the picture is the one before the value
    } values[] = {
        {"NaN", nan, true},
        {"infinity", inf, true},
        {"minus infinity", -inf, true},
        {"text that reads as infinity", "1e999", true},
        {"huge", 1e300, false},
        {"huge negative", -1e30, false},
        {"int extremes", std::numeric_limits<int>::min(), false},
        {"text", "not a number", false},
        {"empty text", "", false},
    };
    // One list serves all three effects, so each is also sent names it refuses; the result of
    // setParameter is therefore not checked for these.
    const Settings sane = {{"brightness", 0.7}, {"contrast", 1.3}, {"hue", 0.1},   {"saturation", 0.8},
                           {"rMult", 0.9},      {"gPow", 0.2},     {"colorizeA", 1}, {"colorizeB", 1},
                           {"midPoint", 0.5},   {"separation", 0.3}, {"aS", 0.5},    {"dryWet", 0.8}};
    const std::vector<std::pair<std::function<std::unique_ptr<Effect>()>, std::vector<std::string>>> effects = {
        {[] { return std::make_unique<BrightnessContrast>(); }, {"brightness", "contrast"}},
        {[] { return std::make_unique<HueSaturation>(); }, {"hue", "saturation"}},
        {[] { return std::make_unique<ColorControl>(); },
         {"aH", "aS", "aL", "bL", "cH", "colorizeA", "colorizeB", "colorizeC", "rMult", "gMult", "bMult", "rPow",
          "gPow", "bPow", "separation", "keepLuma", "midPoint", "linkPow", "linkMult", "dryWet"}},
    };
    for (const auto& [make, names] : effects) {
        for (const auto& name : names) {
            for (const auto& v : values) {
                SCOPED_TRACE(name + " = " + v.name);
                // A new effect for each value, so one bad value cannot influence the check of the
                // next.
                auto effect = make();
                for (const auto& [key, value] : sane) {
                    auto param = std::make_shared<DeviceParam>(key);
                    param->values = {value};
                    effect->setParameter(key, param);
                }
                // Drawn with the good settings only, as the reference for values that must be
                // ignored.
                const auto before = run(*effect);
                auto param = std::make_shared<DeviceParam>(name);
                param->values = {v.value};
                // True is expected for ignored values as well: the result tells whether the name
                // is known, not whether the value was taken.
                EXPECT_TRUE(effect->setParameter(name, param));
                const auto after = run(*effect);
                for (size_t i = 0; i < after.size(); ++i) {
                    EXPECT_TRUE(finite(after[i])) << "pixel " << i << ": " << describe(after[i]);
                    if (v.keepsPrevious) {
                        EXPECT_TRUE(close(after[i], before[i])) << "pixel " << i;
                    }
                }
            }
        }
    }
}

TEST_F(ColourEffectsTest, AMissingValueReadsAsZero)
{
    BrightnessContrast effect;
    // The parameter has an empty list of values. Reading it as 0 gives transparent black, which
    // differs from both the default brightness of 1 and the input picture.
    auto param = std::make_shared<DeviceParam>("brightness");
    effect.setParameter("brightness", param);
    for (const vec4& p : run(effect))
        EXPECT_TRUE(close(p, {0, 0, 0, 0})) << describe(p);
}
