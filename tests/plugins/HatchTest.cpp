// The hatch effect drawn on the GPU over a picture dark on the left and light
// on the right: lines only where the picture is darker than a layer's
// threshold, none with every threshold at 0, angles from the "_c" controls,
// and edge lines from the edge term alone.
#include "plugins/Hatch.h"
#include "tests/plugins/PluginGlTest.h"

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

    // Names from the network are bounded; those already known still update.
    DeviceValues junk;
    for (int i = 0; i < 2 * int(Hatch::maxStoredNames); ++i)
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
