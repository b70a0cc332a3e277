// The crop drawn on the GPU: without "fill" it keeps exactly the pixels its
// outline encloses an odd number of times, each output pixel weighted by how
// many of its four mask samples (the mask has twice the picture's size) fall
// inside; with "fill" it reads the picture through its corner formulas.
// Outline points sit on the mask's pixel grid along edge directions that
// never pass through a mask pixel's centre, so inside and outside are clear.
#include "plugins/Crop.h"
#include "tests/plugins/PluginGlTest.h"

#include <vector>

using namespace plugin_testing;
using kestrava::foundation::live::TransportState;

namespace {

Picture makeInput(const ivec2& size)
{
    Picture p{size, {}};
    const int n = size.x * size.y;
    for (int i = 0; i < n; ++i)
        p.pixels.push_back({float(i) / float(n), 0.5f, 1 - float(i) / float(n), i % 3 ? 1.0f : 0.6f});
    return p;
}

// Corners upper left, upper right, lower right, lower left, in pixels of the
// mask (twice the picture's size), x to the right and y down from the top.
using Outline = std::vector<vec2>;

DeviceValues cornerValues(const Outline& o, const ivec2& maskSize)
{
    const auto x = [&](const vec2& p) { return juce::var(double(p.x) / maskSize.x * 100); };
    const auto y = [&](const vec2& p) { return juce::var(double(p.y) / maskSize.y * 100); };
    return {{"upperLeftX", {x(o[0])}},  {"upperLeftY", {y(o[0])}},  {"upperRightX", {x(o[1])}},
            {"upperRightY", {y(o[1])}}, {"lowerRightX", {x(o[2])}}, {"lowerRightY", {y(o[2])}},
            {"lowerLeftX", {x(o[3])}},  {"lowerLeftY", {y(o[3])}}};
}

// Odd-rule inside test by counting edge crossings of a ray to the right.
bool inside(const Outline& o, float x, float y)
{
    bool in = false;
    for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
        if ((o[i].y > y) != (o[j].y > y) && x < o[j].x + (y - o[j].y) * (o[i].x - o[j].x) / (o[i].y - o[j].y))
            in = !in;
    return in;
}

std::vector<vec4> cropped(const Picture& in, const Outline& o)
{
    const int maskHeight = in.size.y * 2;
    std::vector<vec4> out;
    for (int row = 0; row < in.size.y; ++row)
        for (int column = 0; column < in.size.x; ++column) {
            int covered = 0;
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b)
                    covered += inside(o, float(2 * column + a) + 0.5f, float(maskHeight - (2 * row + b)) - 0.5f);
            out.push_back(in.at(column, row) * (float(covered) / 4));
        }
    return out;
}

// The fill pass's formulas; corners as the device sends them, in percent.
std::vector<vec4> filled(const Picture& in, const DeviceValues& v)
{
    const auto corner = [&](const char* x, const char* y, float dx, float dy) {
        return vec2{sentValue(v, x, dx * 100) / 100, sentValue(v, y, dy * 100) / 100};
    };
    const vec2 ul = corner("upperLeftX", "upperLeftY", 0, 0), ur = corner("upperRightX", "upperRightY", 0, 1);
    const vec2 ll = corner("lowerLeftX", "lowerLeftY", 1, 0), lr = corner("lowerRightX", "lowerRightY", 1, 1);
    std::vector<vec4> out;
    for (size_t i = 0; i < in.pixels.size(); ++i) {
        const vec2 t = in.centre(i);
        const float sx = (t.x * (lr.x - ll.x) + ll.x) * (1 - t.y) + (t.x * (ur.x - ul.x) + ul.x) * t.y;
        const float sy = (t.y * (ul.y - ll.y) + ll.y) * (1 - t.x) + (t.y * (ur.y - lr.y) + lr.y) * t.x;
        out.push_back(in.sample({sx, 1 - sy}));
    }
    return out;
}

const ivec2 size{8, 8};
const ivec2 maskSize{16, 16};
const Outline square{{4, 4}, {12, 4}, {12, 12}, {4, 12}};
const Outline dart{{2, 2}, {14, 5}, {8, 8}, {2, 13}};   // concave at the third corner
const Outline bowTie{{2, 2}, {14, 5}, {2, 13}, {14, 10}}; // two edges cross

// Mask samples are 8-bit, filtered in fixed point.
constexpr float maskTolerance = 5e-3f;

class CropTest : public PluginGlTest {
protected:
    std::vector<vec4> run(Crop& crop, const Picture& in, const DeviceValues& values)
    {
        sendValues(crop, values);
        const auto output = renderer->CreateFloatFbo(in.size);
        crop.process(TransportState(), picture(in), output, {});
        return floatPixels(output);
    }
};

} // namespace

TEST_F(CropTest, KeepsExactlyThePixelsTheOutlineEncloses)
{
    const Picture input = makeInput(size);
    struct Case {
        const char* name;
        Outline outline;
    };
    const std::vector<Case> cases{
        {"a square", square},
        {"a concave dart", dart},
        {"a bow-tie keeps both lobes", bowTie},
        {"the whole frame (the default corners)", {{0, 0}, {16, 0}, {16, 16}, {0, 16}}},
        {"corners far outside cover everything", {{-900, -900}, {900, -900}, {900, 900}, {-900, 900}}},
        {"all corners on one point keep nothing", {{6, 6}, {6, 6}, {6, 6}, {6, 6}}},
        {"corners on one line keep nothing", {{2, 2}, {6, 6}, {10, 10}, {14, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crop crop;
        expectPixels(run(crop, input, cornerValues(c.outline, maskSize)), cropped(input, c.outline), maskTolerance);
    }
    Crop untouched;
    expectPixels(run(untouched, input, {}), input.pixels, maskTolerance);
}

// The host sends every value every frame; the mask follows each change of a
// corner and of the picture's size, whether or not "fill" was on meanwhile.
TEST_F(CropTest, TheMaskFollowsNewCornersAndNewSizes)
{
    const Picture input = makeInput(size);
    Crop crop;
    expectPixels(run(crop, input, cornerValues(square, maskSize)), cropped(input, square), maskTolerance);
    expectPixels(run(crop, input, cornerValues(square, maskSize)), cropped(input, square), maskTolerance);

    DeviceValues dartWithFill = cornerValues(dart, maskSize);
    dartWithFill.push_back({"fill", {1}});
    run(crop, input, dartWithFill);
    expectPixels(run(crop, input, {{"fill", {0}}}), cropped(input, dart), maskTolerance);

    const Picture larger = makeInput({16, 8});
    const Outline dartOnLarger{{4, 2}, {28, 5}, {16, 8}, {4, 13}}; // the same corners in percent
    expectPixels(run(crop, larger, {}), cropped(larger, dartOnLarger), maskTolerance);
}

TEST_F(CropTest, FillStretchesTheRegionOverTheFrame)
{
    const Picture input = makeInput(size);
    struct Case {
        const char* name;
        DeviceValues values;
    };
    const std::vector<Case> cases{
        {"default corners read the picture transposed and turned", {}},
        {"corners in reading order are the identity",
         {{"upperLeftX", {0}}, {"upperLeftY", {0}}, {"upperRightX", {100}}, {"upperRightY", {0}},
          {"lowerLeftX", {0}}, {"lowerLeftY", {100}}, {"lowerRightX", {100}}, {"lowerRightY", {100}}}},
        {"the upper left quarter enlarged",
         {{"upperLeftX", {0}}, {"upperLeftY", {0}}, {"upperRightX", {50}}, {"upperRightY", {0}},
          {"lowerLeftX", {0}}, {"lowerLeftY", {50}}, {"lowerRightX", {50}}, {"lowerRightY", {50}}}},
        {"a skewed quadrilateral",
         {{"upperLeftX", {10}}, {"upperLeftY", {20}}, {"upperRightX", {90}}, {"upperRightY", {5}},
          {"lowerLeftX", {25}}, {"lowerLeftY", {80}}, {"lowerRightX", {70}}, {"lowerRightY", {95}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crop crop;
        DeviceValues values = c.values;
        values.push_back({"fill", {1}});
        expectPixels(run(crop, input, values), filled(input, c.values), 6e-3f);
    }
}

TEST_F(CropTest, RefusesNamesItDoesNotKnow)
{
    Crop crop;
    auto param = std::make_shared<kestrava::foundation::live::DeviceParam>("upperLeft");
    param->values = {50};
    EXPECT_FALSE(crop.setParameter("upperLeft", param));
}
