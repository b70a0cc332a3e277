// The hatch effect drawn on the GPU over a picture dark on the left and light
// on the right: lines only where the picture is darker than a layer's
// threshold, none with every threshold at 0, angles from the "_c" controls,
// and edge lines from the edge term alone.
#include "plugins/Hatch.h"
#include "renderer/BuiltinShaders.h"
#include "tests/plugins/PluginGlTest.h"

#include <cmath>
#include <vector>

using namespace plugin_testing;
using kestrava::foundation::live::TransportState;

namespace {

const ivec2 size{32, 16};
const vec4 dark{0.2f, 0.2f, 0.2f, 1}, light{0.8f, 0.8f, 0.8f, 1};
const vec4 white{1, 1, 1, 1};

Picture halves()
{
    Picture p{size, {}};
    for (int i = 0; i < size.x * size.y; ++i)
        p.pixels.push_back(i % size.x < size.x / 2 ? dark : light);
    return p;
}

bool isDarkSide(size_t i) { return int(i % size_t(size.x)) < size.x / 2; }

// The whole hatch shown, white paper, black lines, no wiggle, no edges, the
// four layers at 0 until a case sets them. Layer 0's spacing (0.6 cubed)
// does not divide the pixel grid, so rows lie at many distances from a line.
DeviceValues paper(DeviceValues more)
{
    DeviceValues v{{"hatchAmt", {1}}, {"drywet", {100}}, {"polarity", {1}}, {"col", {0}}, {"etStrength", {0}},
                   {"etThick", {1}},  {"lt0", {0}},      {"lt1", {0}},      {"lt2", {0}}, {"lt3", {0}},
                   {"st0", {1}},      {"di0", {0.6}},    {"th0", {0.3}}};
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

class HatchTest : public PluginGlTest {
protected:
    std::vector<vec4> run(Hatch& hatch, const DeviceValues& values)
    {
        sendValues(hatch, values);
        const auto output = renderer->CreateFloatFbo(size);
        hatch.process(TransportState(), picture(halves()), output, {});
        return floatPixels(output);
    }
    std::vector<vec4> run(const DeviceValues& values)
    {
        Hatch hatch;
        return run(hatch, values);
    }
};

} // namespace

TEST_F(HatchTest, LinesAppearOnlyWhereThePictureIsDarkerThanTheThreshold)
{
    const auto none = run(paper({}));
    expectPixels(none, std::vector<vec4>(none.size(), white), 1e-5f);

    const auto lines = run(paper({{"lt0", {0.5}}}));
    float darkest = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isDarkSide(i))
            darkest = std::min(darkest, lines[i].x);
        else
            EXPECT_TRUE(nearPixel(lines[i], white, 1e-5f)) << "light pixel " << i << ": " << describe(lines[i]);
    }
    EXPECT_LT(darkest, 0.5f) << "no line on the dark side";
}

// Layer angles come from the controls: at 0 degrees the lines run across
// (every row the same along the dark side), at 90 degrees they run up.
TEST_F(HatchTest, ControlsTurnTheLines)
{
    const auto across = run(paper({{"lt0", {0.5}}, {"hAngle_c", {0}}}));
    const auto up = run(paper({{"lt0", {0.5}}, {"hAngle_c", {90}}}));
    const auto at = [&](const std::vector<vec4>& p, int x, int y) { return p[size_t(y * size.x + x)].x; };
    float acrossRange[2] = {1, 0}, upRange[2] = {1, 0};
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x / 2; ++x) {
            EXPECT_NEAR(at(across, x, y), at(across, 0, y), 1e-4) << "across, at " << x << ", " << y;
            EXPECT_NEAR(at(up, x, y), at(up, x, 0), 1e-4) << "up, at " << x << ", " << y;
            acrossRange[0] = std::min(acrossRange[0], at(across, x, y));
            acrossRange[1] = std::max(acrossRange[1], at(across, x, y));
            upRange[0] = std::min(upRange[0], at(up, x, y));
            upRange[1] = std::max(upRange[1], at(up, x, y));
        }
    EXPECT_LT(acrossRange[0], 0.5f);
    EXPECT_GT(acrossRange[1], 0.9f);
    EXPECT_LT(upRange[0], 0.5f);
    EXPECT_GT(upRange[1], 0.9f);
}

// With every threshold at 0 no hatch and no threshold line is drawn, but the
// edge term still marks the border between the halves. An edge threshold of 0
// makes smoothstep's edges meet: a hard step, not an undefined value.
TEST_F(HatchTest, TheEdgeTermMarksOnlyTheBorder)
{
    for (const double threshold : {1.0, 0.0}) {
        SCOPED_TRACE(threshold);
        const auto pixels = run(paper({{"etStrength", {1}}, {"eThresh", {threshold}}}));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int x = int(i % size_t(size.x));
            const bool border = x == size.x / 2 - 1 || x == size.x / 2;
            EXPECT_TRUE(nearPixel(pixels[i], border ? vec4{} : white, 1e-5f)) << "pixel " << i << ": " << describe(pixels[i]);
        }
    }
}

TEST_F(HatchTest, UntilDryWetArrivesThePicturePassesAndAnyNameIsTaken)
{
    Hatch hatch;
    DeviceValues values = paper({});
    values.push_back({"drywet", {0}});
    expectPixels(run(hatch, values), halves().pixels, 1e-5f);

    // Names the shader lacks are taken and kept nowhere; known ones still update.
    DeviceValues junk;
    for (int i = 0; i < 512; ++i)
        junk.push_back({"junk" + std::to_string(i), {i}});
    junk.push_back({"drywet", {100}});
    const auto pixels = run(hatch, junk);
    expectPixels(pixels, std::vector<vec4>(pixels.size(), white), 1e-5f);
}

// A device may send a name the shader declares as something other than a
// float (its picture, its matrix, a computed vector). Such a parameter
// changes nothing and raises no GL error (it used to raise one every frame).
TEST_F(HatchTest, ParametersNamedLikeNonFloatUniformsChangeNothing)
{
    const auto plain = run(paper({{"lt0", {0.5}}}));
    Hatch hatch;
    sendValues(hatch, paper({{"lt0", {0.5}}, {"tex0", {3}}, {"ciModelViewProjection", {0}}, {"hAng", {1}},
                             {"texdim", {1}}}));
    const auto input = picture(halves());
    const auto output = renderer->CreateFloatFbo(size);
    while (glGetError() != GL_NO_ERROR) {
    }
    hatch.process(TransportState(), input, output, {});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expectPixels(floatPixels(output), plain, 1e-5f);
}

// The lines of one layer against their formula, on a picture of its own
// coordinates (blue 0.25): spacing di^3, thickness th x spacing x 0.8
// measured across the line's run, the slope from the layer's angle, and the
// final mix of the hatch with the picture by col, polarity and hatchAmt. No
// wiggle, edge or noise term is on, so every value follows from positions.
TEST_F(HatchTest, LinesFollowTheirSpacingThicknessAndSlope)
{
    const ivec2 dim{32, 16};
    Picture input{dim, {}};
    for (int y = 0; y < dim.y; ++y)
        for (int x = 0; x < dim.x; ++x)
            input.pixels.push_back({input.centre(x, y).x, input.centre(x, y).y, 0.25f, 1});
    const double pi = 3.141592653, halfPi = 1.57079632, quarterPi = 0.7853981633;
    const double f = 1.0 / std::min(dim.x, dim.y); // fwidth of uv.x

    struct Layer {
        const char* name;
        double hAngle, spacingRoot, thickness, strength;
        double col, polarity, hatchAmt, drywet;
    };
    const Layer cases[] = {
        {"lines across", 0, 0.5, 0.4, 1, 0, 1, 1, 100},
        {"closer, thinner lines", 0, 0.35, 0.25, 1, 0, 1, 1, 100},
        {"rising at 30 degrees", -30, 0.5, 0.4, 1, 0, 1, 1, 100},
        {"steep lines, measured along x", 60, 0.45, 0.3, 1, 0, 1, 1, 100},
        {"half strength", 20, 0.5, 0.5, 0.7, 0, 1, 1, 100},
        {"coloured, negative, half hatched, partly dry", 10, 0.5, 0.4, 1, 0.5, -0.4, 0.6, 80},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const double alpha = -k.hAngle * 0.017453292;
        const double spacing = std::max(0.001, std::pow(k.spacingRoot, 3.0));
        const double thickness = k.thickness * spacing * 0.8;
        const double lineLum = 1 - std::pow(std::clamp(k.strength, 0.0, 1.0), 2.0);
        auto coverage = [&](double px, double py, double dx, double dy, double u, double v) {
            const double h = std::abs(dy * (px - u) - dx * (py - v));
            const double e0 = thickness - f, e1 = thickness + f;
            const double t = std::clamp((h - e0) / (e1 - e0), 0.0, 1.0);
            return t * t * (3 - 2 * t);
        };
        auto lines = [&](double u, double v) {
            const double m = std::fmod(std::fmod(alpha - quarterPi, pi) + pi, pi);
            if (m > halfPi) {
                const double step = spacing / std::cos(alpha), slope = std::tan(alpha);
                const double section = std::floor((v - u * slope) / step);
                const double py = section * step + step;
                return std::min(coverage(0, py, 1, slope, u, v), coverage(0, py - step, 1, slope, u, v));
            }
            const double step = spacing / std::sin(alpha), slope = 1 / std::tan(alpha);
            const double section = std::floor((u - v * slope) / step);
            const double px = section * step + step;
            return std::min(coverage(px, 0, slope, 1, u, v), coverage(px - step, 0, slope, 1, u, v));
        };

        Hatch hatch;
        const auto output = renderer->CreateFloatFbo(dim);
        sendValues(hatch, {{"hAngle_c", {k.hAngle}},  {"lt0", {1}},         {"st0", {k.strength}},
                           {"di0", {k.spacingRoot}},  {"th0", {k.thickness}}, {"col", {k.col}},
                           {"polarity", {k.polarity}}, {"hatchAmt", {k.hatchAmt}}, {"drywet", {k.drywet}},
                           {"etThick", {1}}});
        hatch.process(TransportState(), picture(input), output, {});
        const auto pixels = floatPixels(output);

        std::vector<vec4> expected;
        for (int y = 0; y < dim.y; ++y)
            for (int x = 0; x < dim.x; ++x) {
                const vec2 tc = input.centre(x, y);
                const double u = tc.x * dim.x / std::min(dim.x, dim.y), v = tc.y * dim.y / std::min(dim.x, dim.y);
                const float hatching = float(lines(u, v) * (1 - lineLum) + lineLum);
                const vec4 c = input.at(x, y);
                const vec4 w = input.at(x - 1, y); // one pixel to the left: etThick^2
                vec4 res{hatching, hatching, hatching, 1};
                vec4 neg{1 - res.x, 1 - res.y, 1 - res.z, 1 - res.w};
                neg = mix(neg, vec4{neg.x * c.x, neg.y * c.y, neg.z * c.z, neg.w * c.w}, float(k.col));
                res = {res.x + w.x * float(k.col), res.y + w.y * float(k.col), res.z + w.z * float(k.col),
                       res.w + c.w * float(k.col)};
                res = mix(neg, res, float((k.polarity + 1) * 0.5));
                res = mix(c, res, float(k.hatchAmt));
                expected.push_back(mix(c, res, float(k.drywet / 100)));
            }
        expectPixels(pixels, expected, 3e-3f);
    }
}

TEST_F(HatchTest, TheSourceSelectsItsBranchAndNumbersItsBody)
{
    const std::string source = kestrava::lumaweave::BuiltinShaders::getSource("hatch.frag");
    const auto version = source.find("#version 150\n");
    const auto define = source.find("\n#define LUMAWEAVE\n");
    const auto line = source.find("\n#line 8\n");
    ASSERT_EQ(version, 0u);
    ASSERT_NE(define, std::string::npos);
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(define, line);
    EXPECT_NE(source.find("#ifdef LUMAWEAVE\nuniform sampler2D tex0;"), std::string::npos);
}
