// The gradient and circle-line generators drawn on the GPU and compared with
// their formulas worked out here at chosen pixels: the gradient's colours
// across the picture, the circle line's ring and arc with the device's
// defaults, and the rotation that the clock and the speed give it.
#include "plugins/CircleLine.h"
#include "plugins/Gradient.h"
#include "tests/plugins/PluginGlTest.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using renderer_testing::nearVec;
using renderer_testing::operator<<;

namespace {

using Settings = std::vector<std::pair<std::string, juce::var>>;

constexpr double twoPi = 6.28318530718;

void set(kestrava::foundation::Plugin& plugin, const Settings& settings)
{
    for (const auto& [name, value] : settings) {
        auto param = std::make_shared<DeviceParam>(juce::String(name));
        param->values = {value};
        EXPECT_TRUE(plugin.setParameter(juce::String(name), param)) << name;
    }
}

class GeneratorsTest : public plugin_testing::PluginGlTest {
protected:
    std::vector<vec4> draw(Instrument& generator, const ivec2& size)
    {
        auto output = renderer->CreateFloatFbo(size);
        output->clear();
        generator.process(TransportState(), output, {});
        return floatPixels(output);
    }
};

// --- Gradient

vec4 gradientAt(const vec3& a, const vec3& b, float type, const ivec2& size, int x, int y)
{
    const float u = (float(x) + 0.5f) / float(size.x), v = (float(y) + 0.5f) / float(size.y);
    const float amount = std::hypot(u - 0.5f, v - 0.5f) * (1.0f - type) + u * type;
    auto mix = [amount](float p, float q) { return p + (q - p) * amount; };
    return {mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), 1.0f};
}

struct GradientCase {
    const char* name;
    vec3 colour1, colour2;
    int32_t type;
};

TEST_F(GeneratorsTest, GradientColoursFollowTheFormulaAtEveryPixel)
{
    const ivec2 size{20, 10};
    const std::vector<GradientCase> cases{
        {"linear red to blue", {1, 0, 0}, {0, 0, 1}, 1},
        {"radial red to blue", {1, 0, 0}, {0, 0, 1}, 0},
        {"radial grey to orange", {0.2f, 0.2f, 0.2f}, {1.0f, 0.5f, 0.0f}, 0},
    };
    for (const GradientCase& c : cases) {
        SCOPED_TRACE(c.name);
        Gradient gradient;
        set(gradient, {{"color1r", c.colour1.x}, {"color1g", c.colour1.y}, {"color1b", c.colour1.z},
                       {"color2r", c.colour2.x}, {"color2g", c.colour2.y}, {"color2b", c.colour2.z},
                       {"type", c.type}});
        const auto got = draw(gradient, size);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec4 want = gradientAt(c.colour1, c.colour2, float(c.type), size, x, y);
                ASSERT_TRUE(nearVec(got[size_t(y * size.x + x)], want, 1e-4f))
                    << x << "," << y << ": " << got[size_t(y * size.x + x)] << " not " << want;
            }
    }
}

// The examples worked out by hand, on a picture whose centre and edges fall on
// pixel centres: 101 x 101 pixels.
TEST_F(GeneratorsTest, GradientEdgesCentreAndCorners)
{
    const ivec2 size{101, 101};
    Gradient gradient;
    set(gradient, {{"color1r", 1.0}, {"color2b", 1.0}, {"type", 1}});
    auto got = draw(gradient, size);
    const auto at = [&](int x, int y) { return got[size_t(y * size.x + x)]; };
    // Pixel centres 0.5 / 101 from the edges.
    const float edge = 0.5f / 101.0f;
    EXPECT_TRUE(nearVec(at(0, 50), {1 - edge, 0, edge, 1}, 1e-5f)) << at(0, 50);
    EXPECT_TRUE(nearVec(at(100, 50), {edge, 0, 1 - edge, 1}, 1e-5f)) << at(100, 50);
    EXPECT_TRUE(nearVec(at(50, 0), {0.5f, 0, 0.5f, 1}, 1e-5f)) << at(50, 0);

    set(gradient, {{"type", 0}});
    got = draw(gradient, size);
    EXPECT_TRUE(nearVec(at(50, 50), {1, 0, 0, 1}, 1e-6f)) << "colour 1 exactly at the centre: " << at(50, 50);
    const float corner = std::hypot(0.5f - edge, 0.5f - edge); // about 0.707: short of colour 2
    EXPECT_TRUE(nearVec(at(0, 0), {1 - corner, 0, corner, 1}, 1e-5f)) << at(0, 0);
    EXPECT_TRUE(nearVec(at(100, 100), {1 - corner, 0, corner, 1}, 1e-5f)) << at(100, 100);
}

TEST_F(GeneratorsTest, GradientStartsBlackAndTakesOnlyItsParameters)
{
    Gradient gradient;
    for (const vec4& p : draw(gradient, {4, 4}))
        ASSERT_TRUE(nearVec(p, {0, 0, 0, 1})) << p;
    auto param = std::make_shared<DeviceParam>("color3r");
    param->values = {1.0};
    EXPECT_FALSE(gradient.setParameter("color3r", param));
    EXPECT_FALSE(gradient.setParameter("Type", param));
    EXPECT_EQ(gradient.getTypeName(), "P8Gradient");
}

// --- CircleLine

// The ring and arc of the shader at one pixel, with the hard edges the
// softness of 0.005 leaves at these sizes: 1 on the arc, 0 elsewhere, NaN
// within a softness of an edge (skipped).
struct Ring {
    double centerX = 0.5, centerY = 0.5, diam = 1.0, width = 0.3, lineLength = 0.1, linePhase = 0.1;
};

double onArc(const Ring& r, const ivec2& size, int x, int y)
{
    const double edge = 0.005;
    const double u = (x + 0.5) / size.x - r.centerX;
    const double v = ((y + 0.5) / size.y - r.centerY) / (double(size.x) / size.y);
    const double l = std::hypot(u, v);
    const double outer = r.diam * 0.4, inner = std::max(-0.01, outer - (r.width * r.diam * 0.5 - edge));
    const double a = std::fmod(std::fmod(std::atan2(u, v) - r.linePhase * twoPi, twoPi) + twoPi, twoPi);
    const double length = r.lineLength * twoPi;
    const auto near = [edge](double value, double limit) { return std::abs(value - limit) < edge + 1e-3; };
    if (near(l, inner) || near(l, outer) || near(a, 0.0) || near(a, twoPi) || near(a, length))
        return std::numeric_limits<double>::quiet_NaN();
    return l > inner && l < outer && a < length ? 1.0 : 0.0;
}

class CircleLineTest : public GeneratorsTest {
protected:
    // The clock the plugin reads, set by the test.
    std::shared_ptr<double> seconds = std::make_shared<double>(0.0);
    CircleLine::Clock clock() const
    {
        return [s = seconds] { return *s; };
    }

    // Every pixel against the arc: (b, b, b, 1 + b) on it, opaque black off it.
    void expectArc(const std::vector<vec4>& got, const Ring& ring, float bright, const ivec2& size,
                   const std::string& what)
    {
        int checked = 0, lit = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const double on = onArc(ring, size, x, y);
                if (std::isnan(on))
                    continue;
                const float b = float(on) * bright;
                const vec4 p = got[size_t(y * size.x + x)];
                ASSERT_TRUE(nearVec(p, {b, b, b, 1 + b}, 1e-4f)) << what << " at " << x << "," << y << ": " << p;
                ++checked;
                lit += on > 0 ? 1 : 0;
            }
        EXPECT_GT(lit, 20) << what;
        EXPECT_GT(checked, size.x * size.y * 3 / 4) << what;
    }
};

// With the device's defaults and the clock at 0, the arc runs from 0.1 to 0.2
// of a turn, clockwise from the top, on a ring between 0.255 and 0.4 picture
// widths from the centre; the height is scaled to keep it round.
TEST_F(CircleLineTest, DefaultsDrawATenthOfTheRingAtHalfBrightness)
{
    for (const ivec2 size : {ivec2{120, 120}, ivec2{160, 90}}) {
        CircleLine circle(clock());
        expectArc(draw(circle, size), Ring{}, 0.5f, size, std::to_string(size.x) + "x" + std::to_string(size.y));
    }
}

TEST_F(CircleLineTest, DeviceSettingsPlaceTheRingAndArc)
{
    const ivec2 size{128, 96};
    CircleLine circle(clock());
    set(circle, {{"centerX", 0.4}, {"centerY", 0.6}, {"diam", 0.8}, {"width", 0.6}, {"lineLength", 0.4},
                 {"linePhase", 0.7}, {"bright", 0.8}});
    Ring ring;
    ring.centerX = 0.4;
    ring.centerY = 0.6;
    ring.diam = 0.8;
    ring.width = 0.6;
    ring.lineLength = 0.4;
    ring.linePhase = 0.7;
    expectArc(draw(circle, size), ring, 0.8f, size, "moved");

    set(circle, {{"bright", 0.0}});
    for (const vec4& p : draw(circle, size))
        ASSERT_TRUE(nearVec(p, {0, 0, 0, 1})) << "bright 0 is black: " << p;
}

struct SpinCase {
    double speed;
    double turnsAfterOneSecond; // the speed acts as a signed square
};

TEST_F(CircleLineTest, TheArcTurnsWithTheClockAtTheSquareOfItsSpeed)
{
    const ivec2 size{120, 120};
    for (const SpinCase& c : {SpinCase{0.0, 0.0}, SpinCase{0.5, 0.25}, SpinCase{-0.5, -0.25}, SpinCase{1.5, 2.25}}) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        *seconds = 10.0; // the first render turns by the whole reading
        CircleLine circle(clock());
        set(circle, {{"timeSp", c.speed}});
        Ring ring;
        ring.linePhase = 0.1 + 10.0 * c.speed * std::abs(c.speed);
        expectArc(draw(circle, size), ring, 0.5f, size, "first render");
        *seconds = 11.0;
        ring.linePhase += c.turnsAfterOneSecond;
        expectArc(draw(circle, size), ring, 0.5f, size, "one second later");
    }
}

TEST_F(CircleLineTest, ExtremeSettingsStayFiniteAndResetKeepsTheTurn)
{
    const ivec2 size{32, 32};
    CircleLine circle(clock());
    set(circle, {{"centerX", 0.5}, {"centerY", 0.5}, {"diam", 1.0e6}, {"width", -1.0e6}, {"timeSp", 1.0e6},
                 {"lineLength", std::numeric_limits<double>::infinity()}, {"bright", 1.0}});
    for (int n = 0; n < 3; ++n) {
        *seconds += 1.0e3;
        for (const vec4& p : draw(circle, size))
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.w)) << p;
    }
    CircleLine defaults(clock());
    *seconds = 0.25; // a quarter turn at speed 1
    draw(defaults, size);
    defaults.reset();
    Ring ring;
    ring.linePhase = 0.35;
    expectArc(draw(defaults, {120, 120}), ring, 0.5f, {120, 120}, "after reset");
    EXPECT_EQ(defaults.getTypeName(), "P10CircleLine");
}

} // namespace
