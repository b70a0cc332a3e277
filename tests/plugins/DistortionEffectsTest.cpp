// The single-pass effects that move, bend or light the picture, each on a
// track chain fed by the plugin host, compared with their formulas computed
// here. Most cases read a picture whose pixels hold their own coordinates, so
// the output shows where each pixel was read from. Last, hostile device
// values for every effect of this family, the blur and the feedback.
#include "renderer/Helpers.h"
#include "tests/plugins/EffectChainTest.h"

#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>

using namespace plugin_testing;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::TransportState;

namespace {

constexpr float pi = 3.14159265f;

// One row of a check: the settings sent to the effect and a function that gives the colour wanted
// at a texture coordinate, both axes running from 0 to 1. A setting the row leaves out is not
// sent, so rows with an empty list check the device's own defaults.
struct Case {
    const char* name;
    Settings settings;
    std::function<vec4(const vec2& tc)> expected;
};

class DistortionEffectsTest : public EffectChainTest {
protected:
    // Puts the effect on the chain anew for each row, draws one frame of `input` and compares
    // every pixel with the row's function. The tolerance is absolute, so rows whose colours exceed
    // 1, as some of the rays do, are held to a tighter relative error.
    void checkTable(const char* deviceClass, int32_t version, const Picture& input, const std::vector<Case>& cases,
                    float tolerance = 2e-3f)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            use(deviceClass, version, c.settings);
            expectPicture(frame(input), expectedPicture(input.size, c.expected), tolerance);
        }
    }
};

// Turns a vector by `a` radians: at pi / 2, (1, 0) becomes (0, -1) and (0, 1) becomes (1, 0). The
// tests apply it to the coordinate that is read, so the picture's content appears turned the
// opposite way.
vec2 rotate(const vec2& v, float a)
{
    return {v.x * std::cos(a) + v.y * std::sin(a), -v.x * std::sin(a) + v.y * std::cos(a)};
}

// Mirrored repeat: even tiles run forwards, odd ones backwards. 1.25 lies in tile 1 and gives 1 -
// 0.25 = 0.75; 2.25 gives 0.25.
float fold(float x)
{
    const float m = x - std::floor(x);
    // fmod keeps the sign of its first argument, so tile -1 yields -1, not 1. Comparing with 0
    // treats both as odd: -0.25 has m = 0.75 and folds to 0.25, continuous with the tile that
    // starts at 0.
    return std::fmod(std::floor(x), 2.0f) == 0.0f ? m : 1.0f - m;
}

} // namespace

TEST_F(DistortionEffectsTest, MirrorFlipsAndFoldsAtItsCentre)
{
    const Picture input = coordinatePicture({16, 8});
    // Makes a row's function out of a coordinate mapping. The inner lambda copies `where` and the
    // picture, because it is stored in the row and called after this helper has returned, when a
    // reference to the parameter `where` would dangle.
    auto at = [&](std::function<vec2(vec2)> where) { return [=](const vec2& tc) { return sample(input, where(tc)); }; };
    // The row that flips and folds pins the order. At tc.y = 0.9 the flip gives 0.1, which lies
    // below the centre 0.25 and stays 0.1; folding first would give -0.4 and the flip then 1.4.
    // The values -3 and 2 check that a flag is on for anything but 0.
    checkTable("mirror", 2, input,
               {
                   {"nothing on leaves the picture alone", {}, at([](vec2 tc) { return tc; })},
                   {"flip x", {{"flipX", 1}}, at([](vec2 tc) { return vec2{1 - tc.x, tc.y}; })},
                   {"flip y, any non-zero flag is on", {{"flipY", -3}}, at([](vec2 tc) { return vec2{tc.x, 1 - tc.y}; })},
                   {"the left half shown on both sides",
                    {{"mirrorhorizontal", 1}},
                    at([](vec2 tc) { return vec2{0.5f - std::abs(0.5f - tc.x), tc.y}; })},
                   {"flipped first, then folded at a quarter",
                    {{"mirrorvertical", 1}, {"centery", 0.25}, {"flipY", 1}},
                    at([](vec2 tc) { return vec2{tc.x, 0.25f - std::abs(0.25f - (1 - tc.y))}; })},
                   {"both axes folded about an off-centre point",
                    {{"mirrorhorizontal", 2}, {"mirrorvertical", 1}, {"centerx", 0.75}, {"centery", 0.5}},
                    at([](vec2 tc) { return vec2{0.75f - std::abs(0.75f - tc.x), 0.5f - std::abs(0.5f - tc.y)}; })},
               });
}

TEST_F(DistortionEffectsTest, TransformScalesMovesTurnsAndFillsTheEdgesByItsWrapModes)
{
    const ivec2 size{16, 8};
    const Picture input = coordinatePicture(size);
    // Width over height of `size`; it has to change along with it.
    const float ratio = 2.0f;
    // Geometry in the formula's own units. A device scale of 50 is 0.5 here; a device anchor runs
    // from -1 to 1 across the frame, so -1 is 0, 3 is 2.0 and -2 is -0.5. The rotation is in
    // radians and counts what the device's degrees leave of a full turn: 270 becomes pi / 2 and
    // 350 becomes 10 degrees.
    struct Geometry {
        vec2 scale{1, 1}, position{0, 0}, anchor{0.5f, 0.5f};
        float rotation = 0;
    };
    // Goes backwards from an output pixel to the point it shows: undo the move, turn about the
    // anchor, undo the scale. Height is divided by the ratio before the turn and multiplied back
    // after it, since a rotation in stretched coordinates would shear the picture. At half size
    // tc.x = 0.1 reads (0.1 - 0.5) / 0.5 + 0.5 = -0.3, outside the frame.
    auto readAt = [=](const Geometry& g, vec2 tc) {
        vec2 p{tc.x - g.anchor.x - g.position.x, (tc.y - g.anchor.y - g.position.y) / ratio};
        p = rotate(p, g.rotation);
        return vec2{p.x / g.scale.x + g.anchor.x, p.y * ratio / g.scale.y + g.anchor.y};
    };
    // Weights of none, repeat, mirror, clamp; `dryWet` mixes with the input.
    auto transformed = [=](const Geometry& g, vec4 weights, float dryWet = 1.0f) {
        return [=](const vec2& tc) {
            const vec2 p = readAt(g, tc);
            const bool inside = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
            vec4 c{};
            // Outside the frame this mode adds nothing, and as `c` starts at all zeros the pixel
            // stays transparent. All four modes are read only at a positive weight: with -0.5 for
            // repeat and 1.5 for clamp, the result is 1.5 times the clamped sample alone.
            if (weights.x > 0 && inside)
                c = plus(c, scaled(sample(input, p), weights.x));
            if (weights.y > 0)
                c = plus(c, scaled(sample(input, {p.x - std::floor(p.x), p.y - std::floor(p.y)}), weights.y));
            if (weights.z > 0)
                c = plus(c, scaled(sample(input, {fold(p.x), fold(p.y)}), weights.z));
            if (weights.w > 0)
                c = plus(c, scaled(sample(input, {std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f)}), weights.w));
            return lerp(sample(input, tc), c, dryWet);
        };
    };
    const Geometry half{{0.5f, 0.5f}};
    const vec4 none{1, 0, 0, 0}, repeat{0, 1, 0, 0}, mirror{0, 0, 1, 0}, clamp{0, 0, 0, 1};
    // `wrapA` and `wrapB` count none, repeat, mirror, clamp from 0, and a mix m gives mode A the
    // weight 1 - m and mode B the weight m. So 0.5 gives halves, 1.5 gives -0.5 and 1.5, and
    // mirror in both places at 0.3 gets 0.7 + 0.3 = 1. At the tiny scale a pixel near the border
    // reads about 940 tiles away, so a lower limit on the scale would show at once.
    checkTable("transform", 3, input,
               {
                   {"the defaults leave the picture alone", {}, transformed({}, none)},
                   {"a rotation of 0 from the device is a full turn", {{"rotation", 0}}, transformed({}, none)},
                   {"half size: transparent around", {{"scalex", 50}, {"scaley", 50}}, transformed(half, none)},
                   {"half size repeated; a linked scale ignores y",
                    {{"scalex", 50}, {"scaley", 300}, {"linkScale", 1}, {"wrapA", 1}},
                    transformed(half, repeat)},
                   {"half size mirrored", {{"scalex", 50}, {"scaley", 50}, {"wrapA", 2}}, transformed(half, mirror)},
                   {"half size with clamped edges", {{"scalex", 50}, {"scaley", 50}, {"wrapA", 3}}, transformed(half, clamp)},
                   {"halfway from none to repeat",
                    {{"scalex", 50}, {"scaley", 50}, {"wrapA", 0}, {"wrapB", 1}, {"wrapInterpolation", 0.5}},
                    transformed(half, {0.5f, 0.5f, 0, 0})},
                   {"one mode twice takes the whole weight",
                    {{"scalex", 50}, {"scaley", 50}, {"wrapA", 2}, {"wrapB", 2}, {"wrapInterpolation", 0.3}},
                    transformed(half, mirror)},
                   {"double size", {{"scalex", 200}, {"scaley", 200}}, transformed({{2, 2}}, none)},
                   {"a quarter turn about the bottom-left corner, moved, clamped",
                    {{"rotation", 270}, {"anchorpointx", -1}, {"anchorpointy", -1}, {"positionx", 0.1}, {"wrapA", 3}},
                    transformed({{1, 1}, {0.1f, 0}, {0, 0}, pi / 2}, clamp)},
                   {"half wet", {{"scalex", 50}, {"scaley", 50}, {"dryWet", 0.5}}, transformed(half, none, 0.5f)},
                   {"an anchor beyond the frame turns about a point outside it",
                    {{"rotation", 350}, {"anchorpointx", 3}, {"anchorpointy", -2}, {"wrapA", 2}},
                    transformed({{1, 1}, {0, 0}, {2.0f, -0.5f}, 10.0f / 57.295776f}, mirror)},
                   {"a mix past mode B extrapolates the weights",
                    {{"scalex", 50}, {"scaley", 50}, {"wrapA", 1}, {"wrapB", 3}, {"wrapInterpolation", 1.5}},
                    transformed(half, {0, -0.5f, 0, 1.5f})},
                   {"a tiny scale is followed, not held",
                    {{"scalex", 0.05}, {"scaley", 0.05}, {"wrapA", 2}},
                    transformed({{0.0005f, 0.0005f}}, mirror)},
               });
}

TEST_F(DistortionEffectsTest, PixelateShowsOneColourPerBlock)
{
    // Cells are measured in the -1 to 1 range and aligned to the centre.
    const ivec2 size{12, 6};
    const Picture input = coordinatePicture(size);
    // The case for 1 and above is needed because the power alone would stop at 1 - 1/1024 and
    // leave a sliver of a cell. Negative amounts go below 0: -0.25 gives about -4.66, hence 5.66
    // times as many cells as the picture has pixels per axis.
    auto easeOutExpo = [](float x) { return x >= 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * x); };
    // The full amount leaves no cell: the shader holds the count just above
    // 0, so the cell centres lie far out and clamp to the frame's edges.
    auto pixelated = [=](float xAmount, float yAmount, bool interpolate) {
        return [=](const vec2& tc) {
            const vec2 cells{std::max(float(size.x) * (1 - easeOutExpo(xAmount)), 1e-30f),
                             std::max(float(size.y) * (1 - easeOutExpo(yAmount)), 1e-30f)};
            // `d` is a cell's size and `q` the pixel in the -1 to 1 range, which is 2 wide, so the
            // frame holds twice `cells` blocks. Eased to 5/6, a width of 12 gives 2 cells and d.x
            // = 0.5. Pixel 0 has q.x = -0.917, its cell starts at u.x = -1, the cell's centre is
            // -0.75, and that is 0.125 in the frame: the centre of pixel 1.
            const vec2 d{1 / cells.x, 1 / cells.y}, q{tc.x * 2 - 1, tc.y * 2 - 1};
            const vec2 u{d.x * std::floor(q.x / d.x), d.y * std::floor(q.y / d.y)};
            auto at = [&](float x, float y) {
                // At the full amount `d` is 1e30 and a cell centre lies at plus or minus 5e29. The
                // clamp turns that into 2 or -1, still outside the frame on the proper side, so
                // each quarter reads its own outer corner.
                return sample(input, {std::clamp(x * 0.5f + 0.5f, -1.0f, 2.0f), std::clamp(y * 0.5f + 0.5f, -1.0f, 2.0f)});
            };
            if (!interpolate)
                return at(u.x + d.x / 2, u.y + d.y / 2);
            // How far the pixel has come from the cell's lower corner to the next one, 0 to 1 on
            // each axis; these are the weights for blending the four corner samples.
            const float wx = std::abs(q.x - u.x) / d.x, wy = std::abs(q.y - u.y) / d.y;
            return lerp(lerp(at(u.x, u.y), at(u.x + d.x, u.y), wx), lerp(at(u.x, u.y + d.y), at(u.x + d.x, u.y + d.y), wx),
                        wy);
        };
    };
    // Eased to 5/6: blocks of three by three pixels.
    const double thirds = 100.0 * std::log2(6.0) / 10.0;
    // The device takes percent, the formula a fraction: log2(6) / 10 is about 0.2585, and 2^(-10 x
    // 0.2585) = 1/6 leaves a sixth of the cells.
    const float third = float(thirds / 100.0);
    auto copy = [&](const vec2& tc) { return sample(input, tc); };
    // An amount of 40 leaves 1/16 of the cells, 0.75 across and 0.375 down, so one cell is wider
    // than half the frame. Two negative amounts copy the picture, but one beside a positive amount
    // goes through the formula: -25 makes cells about 0.015 wide where a pixel is 0.167, too fine
    // to see within the tolerance.
    checkTable("pixelate", 3, input,
               {
                   {"no amount copies the picture", {}, copy},
                   {"negative amounts copy the picture", {{"xamount", -20}, {"yamount", -5}}, copy},
                   {"blocks of three", {{"xamount", thirds}, {"yamount", thirds}}, pixelated(third, third, false)},
                   {"linked: y follows x", {{"xamount", thirds}, {"yamount", 1}, {"link", 1}},
                    pixelated(third, third, false)},
                   {"blocks blended from their corners", {{"xamount", thirds}, {"link", 1}, {"interpolate", 1}},
                    pixelated(third, third, true)},
                   // Fewer cells than one per half frame: the amounts past
                   // log2(size) / 10 still change the picture.
                   {"less than a cell per half frame", {{"xamount", 40}, {"link", 1}}, pixelated(0.4f, 0.4f, false)},
                   {"less than a cell per half, blended", {{"xamount", 40}, {"yamount", 60}, {"interpolate", 1}},
                    pixelated(0.4f, 0.6f, true)},
                   {"the full amount: each quarter shows its outer corner", {{"xamount", 100}, {"link", 1}},
                    [&](const vec2& tc) { return input.at(tc.x < 0.5f ? 0 : size.x - 1, tc.y < 0.5f ? 0 : size.y - 1); }},
                   {"beyond the full amount", {{"xamount", 250}, {"yamount", 100}}, pixelated(1, 1, false)},
                   {"a negative amount beside a positive one gives cells finer than a pixel",
                    {{"xamount", -25}, {"yamount", thirds}}, pixelated(-0.25f, third, false)},
               });

    // The block colours themselves: each block of three shows its middle pixel.
    use("pixelate", 3, {{"xamount", thirds}, {"link", 1}});
    // Checked without the formula above, so that an error shared by it and the shader would still
    // show. The integer division finds the block: x = 5 gives 5 / 3 * 3 + 1 = 4, the middle of
    // pixels 3 to 5.
    const Picture blocks = frame(input);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            EXPECT_TRUE(near(blocks.at(x, y), input.at(x / 3 * 3 + 1, y / 3 * 3 + 1), 2e-3f)) << x << ", " << y;
}

TEST_F(DistortionEffectsTest, BendTurnsPinchesZoomsAndLightsInsideItsPolygon)
{
    const ivec2 size{16, 16};
    const Picture input = coordinatePicture(size);
    const vec2 c{0.5f, 0.5f};
    const float radius = 0.3f;
    // Distance from the centre in units of the square's size: 1 on its edge.
    auto squareDistance = [=](const vec2& tc) {
        const vec2 st{tc.x - c.x, tc.y - c.y};
        // With x as the first argument the angle counts from the y axis, and adding pi puts it
        // between 0 and 2 pi. `r` is the quarter turn that belongs to one side.
        const float a = std::atan2(st.x, st.y) + pi, r = 2 * pi / 4;
        // Rounds the angle to the nearest side's direction and projects the offset onto it, which
        // for a square is the larger of |x| and |y|. The offset (0.3, 0.1) has a = 4.39, nearest
        // side 3; cos(0.322) x 0.316 = 0.3, divided by the radius 1: on the edge.
        return std::cos(std::floor(0.5f + a / r) * r - a) * std::hypot(st.x, st.y) / radius;
    };
    // `size` is half the square's width. Without the dry part the output is the bent picture
    // alone, so the rows built on this compare it directly.
    const Settings square = {{"centerPos", 0.5}, {"size", radius}, {"shape", 4}, {"dry", 0}, {"wet", 1}};
    auto with = [&](Settings more) {
        Settings all = square;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Limits a row's formula to the square: outside it the picture is expected unchanged. `t` is 0
    // on the edge and 1 at the centre, the measure by which light, turn and zoom grow inwards.
    auto inside = [=](std::function<vec4(vec2, float t)> bent) {
        return [=](const vec2& tc) {
            const float d = squareDistance(tc);
            return d <= 1 ? bent(tc, 1 - d) : sample(input, tc);
        };
    };
    // The dry and wet row leaves out the square's settings and sends neither `dry` nor `wet`, so
    // it also shows that both default to full strength. Colours double while alpha stays 1. In the
    // row with half a turn an `ease` of 0 makes the fall-off 1 everywhere, so the whole inside
    // turns by the same angle.
    const std::vector<Case> cases = {
        {"no amount, no light, only the wet picture: unchanged",
         with({{"amount", 0}, {"bright", 1}}), [&](const vec2& tc) { return sample(input, tc); }},
        {"dry and wet add up", {{"bright", 1}}, [&](const vec2& tc) {
             const vec4 p = sample(input, tc);
             return vec4{2 * p.x, 2 * p.y, 0, 1};
         }},
        {"half a turn without fall-off turns the inside about the centre",
         with({{"turn", pi}, {"ease", 0}, {"amount", 1}, {"bright", 1}}),
         inside([&](vec2 tc, float) { return sample(input, {1 - tc.x, 1 - tc.y}); })},
        {"the light falls towards `bright` from the edge inwards",
         with({{"bright", 0.5}, {"ease", 1}, {"amount", 1}}), inside([&](vec2 tc, float t) {
             const vec4 p = sample(input, tc);
             // No change on the edge, half the light at the centre; halfway between, t = 0.5 gives
             // 0.75.
             const float k = 1 + (0.5f - 1) * t;
             return vec4{p.x * k, p.y * k, 0, 1};
         })},
        {"a zoom of 1 pulls the inside towards the centre",
         with({{"zoom", 1}, {"ease", 1}, {"amount", 1}, {"bright", 1}}), inside([&](vec2 tc, float t) {
             // A cosine ramp from 0 on the edge over 0.5 at t = 0.5 to 1 at the centre. It
             // flattens at both ends, unlike the linear fall-off of the light.
             const float pull = -0.5f * (std::cos(pi * t) - 1);
             return sample(input, {tc.x + (c.x - tc.x) * pull, tc.y + (c.y - tc.y) * pull});
         })},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Settings settings = k.settings;
        use("bend", 1, settings);
        // centerPos carries three values.
        chain[0]->getOrCreateParam("centerPos")->values = {0.5, 0.5, 0.0};
        const Picture out = frame(input);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec2 tc = out.centre(x, y);
                // With this size and radius no pixel is left out: the centres nearest to the edge
                // lie 0.28125 and 0.34375 from the middle, at distances 0.9375 and 1.146. Another
                // size or radius may put some into the band.
                if (std::abs(squareDistance(tc) - 1) < 0.05f)
                    continue; // on the edge a rounding decides the side
                EXPECT_TRUE(near(out.at(x, y), k.expected(tc), 3e-3f))
                    << "pixel (" << x << ", " << y << "): got " << describe(out.at(x, y)) << ", expected "
                    << describe(k.expected(tc));
            }
    }
}

// The whole bend formula, on a picture of its own coordinates: any corner
// count (fractions blend the neighbouring counts, fewer than two corners
// included), the polygon's angle, the pinch towards the ring and a
// negative radius.
TEST_F(DistortionEffectsTest, BendFollowsItsFormulaForAnyPolygon)
{
    const ivec2 size{24, 16};
    const Picture input = coordinatePicture(size);
    // The rows below fill these fields by position, so their order must not change. {0, 0.3f, 0,
    // 0.6f, 1} sets angle, size, turn, pinch and ease and leaves the rest at the defaults: full
    // amount, no zoom, unchanged light, four corners.
    struct Bent {
        float angle = 0, size = 0.3f, turn = 0, pinch = 0, ease = 1, amount = 1, zoom = 0, bright = 1, shape = 4;
    };
    const vec2 c{0.45f, 0.55f};
    const double ratio = double(size.x) / size.y;
    // Distance from the centre along the nearest side's normal, before division by the radius. For
    // one corner the only sector is a full turn, so the result is cos(a) times the length. That is
    // negative on one side: the region is a half plane rather than a closed figure.
    auto polygonDistance = [](double sx, double sy, double n, double angle) {
        const double a = std::atan2(sx, sy) + pi - angle;
        // No corners would divide by zero below. With the corner term gone the result is cos(a)
        // times the length, the same as for one corner, so a count of 0.5 blends two equal
        // distances.
        if (n == 0)
            return std::cos(-a) * std::hypot(sx, sy);
        const double r = 2 * pi / n, corner = std::floor(0.5 + a / r);
        return std::cos(corner * r - a) * std::hypot(sx, sy);
    };
    // The polygon distance of a pixel (1 on the edge) and the coordinate it reads.
    auto bend = [=](const Bent& b, const vec2& tc, double& d) {
        const double fx = tc.x - c.x, fy = tc.y - c.y, len = std::hypot(fx, fy);
        // The unit direction from the centre, used for the ring. A pixel exactly on the centre has
        // none and gets (0, 0) instead of a division by zero.
        const double dx = len > 0 ? fx / len : 0, dy = len > 0 ? fy / len : 0;
        // Height in units of the width, so that the polygon keeps its form on screen. At 24 by 16
        // a radius of 0.3 reaches 0.3 across but 0.45 down, 7.2 pixels either way.
        const double sx = fx, sy = fy / ratio;
        const double shape = b.shape, lower = std::floor(shape), upper = std::ceil(shape);
        // Starts outside the polygon, the answer for a radius of 0, which the division below could
        // not take. On the centre itself the distance is 0, as no angle exists there.
        d = 2;
        if (b.size != 0) {
            d = 0;
            // Blends the distances of the two whole corner counts: 4.6 takes 0.4 of four corners
            // and 0.6 of five. A whole count has equal neighbours and weight 0. Division by a
            // negative radius turns a square's distances to 0 or below, so every pixel counts as
            // inside and t = 1 - d is at least 1.
            if (std::hypot(sx, sy) > 0)
                d = (polygonDistance(sx, sy, lower, b.angle)
                     + (polygonDistance(sx, sy, upper, b.angle) - polygonDistance(sx, sy, lower, b.angle))
                           * (shape - lower))
                    / b.size;
        }
        vec2 coordinate = tc;
        double factor = 1;
        if (d <= 1) {
            const double t = 1 - d, falloff = std::max<double>(b.ease, 0), tiny = 1e-30;
            // The square of the zoom with its sign kept: -0.7 becomes -0.49, which pushes the read
            // point away from the centre where a positive value pulls it closer.
            const double z = (b.zoom > 0 ? 1 : b.zoom < 0 ? -1 : 0) * b.zoom * b.zoom;
            // The smooth ramp, for the zoom only; `tP` below is the straight one for turn, pinch
            // and light. `tiny` keeps the base of the power above 0 on the edge and, in the
            // exponent of `pull`, avoids a division by a zoom of 0. There z = 0 makes the whole
            // pull 0.
            const double tS = std::pow(std::max(-0.5 * (std::cos(pi * t) - 1), tiny), falloff);
            const double tP = std::pow(std::max(t, tiny), falloff);
            const double pull = std::min(z, 1.0) * std::pow(tS, 1 / std::max(z * z, tiny));
            vec2 dest{float(tc.x + (c.x - tc.x) * pull), float(tc.y + (c.y - tc.y) * pull)};
            // The turn acts on the point the zoom has already moved, and the pinch then draws the
            // turned point towards the ring. The order matters, as each step starts from the
            // result of the one before.
            dest = rotate({dest.x - c.x, dest.y - c.y}, float(b.turn * tP));
            dest = {dest.x + c.x, dest.y + c.y};
            // The point at the radius in the pixel's direction, turned by only a tenth of the
            // pixel's own turn.
            vec2 ring = rotate({float(dx * b.size), float(dy * b.size)}, float(0.1 * b.turn * tP));
            ring = {ring.x + c.x, ring.y + c.y};
            const float k = float(tP * b.pinch);
            dest = {dest.x + (ring.x - dest.x) * k, dest.y + (ring.y - dest.y) * k};
            // The light depends on the fall-off alone. `amount` in the next line scales only the
            // displacement: at 0.5 the pixel reads halfway between its own place and the bent one,
            // but is lit in full.
            factor = 1 + (b.bright - 1) * tP;
            coordinate = {tc.x + (dest.x - tc.x) * b.amount, tc.y + (dest.y - tc.y) * b.amount};
        }
        return std::pair<vec2, float>{coordinate, float(factor)};
    };
    const struct {
        const char* name;
        Bent bent;
    } cases[] = {
        {"a pinch pulls the inside towards the ring", {0, 0.3f, 0, 0.6f, 1}},
        {"a turned triangle", {0.7f, 0.3f, 2, 0, 1, 1, 0, 1, 3}},
        {"a fractional corner count blends four and five corners", {0.3f, 0.3f, 1.5f, 0.3f, 2, 1, 0, 1, 4.6f}},
        {"one corner", {0.2f, 0.25f, 2, 0, 1, 1, 0, 1, 1}},
        {"between no corner and one", {0, 0.25f, 2, 0, 1, 1, 0, 1, 0.5f}},
        {"a negative radius turns the whole picture", {0, -0.5f, 0.5f, 0, 1, 0.5f, 0, 1, 4}},
        {"zoomed out and lit", {0, 0.35f, 0.5f, 0.2f, 2, 1, -0.7f, 0.4f, 6}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Bent& b = k.bent;
        use("bend", 1,
            {{"dry", 0}, {"wet", 1}, {"angle", b.angle}, {"size", b.size}, {"turn", b.turn}, {"pinch", b.pinch},
             {"ease", b.ease}, {"amount", b.amount}, {"zoom", b.zoom}, {"bright", b.bright}, {"shape", b.shape}});
        // Written after `use`, because that call sets up the device whose parameter this changes,
        // and before `frame`, which draws with it.
        chain[0]->getOrCreateParam("centerPos")->values = {c.x, c.y, 0.0};
        const Picture out = frame(input);
        int compared = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec2 tc = out.centre(x, y);
                double d = 0;
                const auto [coordinate, factor] = bend(b, tc, d);
                // Reads beyond the frame repeat: a coordinate of -0.1 reads at 0.9. Next to the
                // seam the smallest error jumps to the opposite border, which is why the check
                // below leaves those pixels out.
                const vec2 wrapped{coordinate.x - std::floor(coordinate.x), coordinate.y - std::floor(coordinate.y)};
                // On the polygon's edge, or where the read wraps, a rounding decides.
                if (std::abs(d - 1) < 0.03 || std::min({wrapped.x, wrapped.y, 1 - wrapped.x, 1 - wrapped.y}) < 2e-3f)
                    continue;
                ++compared;
                const vec4 r = scaled(sample(input, wrapped), factor);
                // Only colour comes from the bent read and takes the light; alpha is that of the
                // input pixel at the output's own position.
                const vec4 expected{r.x, r.y, r.z, input.at(x, y).w};
                EXPECT_TRUE(near(out.at(x, y), expected, 3e-3f))
                    << "pixel (" << x << ", " << y << "): got " << describe(out.at(x, y)) << ", expected "
                    << describe(expected);
            }
        // More than half the pixels must have been compared, or a formula that sorted out nearly
        // everything would let the test pass.
        EXPECT_GT(compared, size.x * size.y / 2);
    }
}

TEST_F(DistortionEffectsTest, RaysAddTheCountedPixelsOnTheWayToTheLight)
{
    // On a uniform picture every sample along a ray has the pixel's colour,
    // whatever the jitter, so the sum follows from the weights alone.
    const ivec2 size{8, 4};
    const vec4 colour{0.2f, 0.1f, 0.05f, 1.0f};
    const Picture input = uniformPicture(size, colour);
    // The sum of the samples' weights times 0.1 is the wet part's gain; alpha stays as it was.
    // Fifty full weights give 0.1 x 50 = 5 times the colour.
    auto rays = [=](float dry, float wet, float weightSum) {
        return [=](const vec2&) {
            const float k = dry + wet * 0.1f * weightSum;
            return vec4{colour.x * k, colour.y * k, colour.z * k, colour.w};
        };
    };
    // The sum 1 + 1/2 + 1/4 and so on over fifty samples. In single precision it is simply 2, a
    // gain of 0.2.
    const float halves = 2.0f * (1.0f - std::exp2(-50.0f));
    // The growing weights form a geometric series: (1.05^50 - 1) / 0.05 is about 209, so the gain
    // is about 20.9 and red reaches 4.2. The target must therefore keep values above 1.
    checkTable("ray", 1, input,
               {
                   {"no wet part leaves the picture alone", {{"wet", 0}, {"hiPass", 1}, {"decay", 1}}, rays(1, 0, 0)},
                   {"the defaults count dark pixels only: none here", {}, rays(1, 1, 0)},
                   {"all fifty samples at full weight: five times the colour",
                    {{"dry", 0}, {"hiPass", 1}, {"decay", 1}}, rays(0, 1, 50)},
                   {"weights halving from sample to sample", {{"dry", 0}, {"hiPass", 1}, {"decay", 0.5}},
                    rays(0, 1, halves)},
                   {"a decay above 1 lets the weights grow",
                    {{"dry", 0}, {"hiPass", 1}, {"decay", 1.05}},
                    rays(0, 1, float((std::pow(1.05, 50.0) - 1.0) / 0.05))},
                   {"a threshold above the picture's luminance counts nothing",
                    {{"hiPass", 1}, {"decay", 1}, {"lumThresh", 0.5}}, rays(1, 1, 0)},
               });

    // Faded in near the light: by (distance^0.7 - 0.2 fadeIn) / fadeIn, with
    // the distance measured in the picture's aspect.
    use("ray", 1, {{"dry", 0}, {"hiPass", 1}, {"decay", 1}, {"fadeIn", 0.5}});
    chain[0]->getOrCreateParam("lightPos")->values = {0.5, 0.5, 0.0};
    expectPicture(frame(input), expectedPicture(size, [&](const vec2& tc) {
                      const float distance = std::hypot(tc.x - 0.5f, (tc.y - 0.5f) / 2.0f);
                      // The constant 0.1 is 0.2 x `fadeIn` and the divisor is `fadeIn`. A pixel
                      // next to the light, 0.088 away, gets (0.183 - 0.1) / 0.5 = 0.17, a corner
                      // pixel 0.99. The fade then stands in for the wet part in `rays`.
                      const float fade = std::clamp((std::pow(distance, 0.7f) - 0.1f) / 0.5f, 0.0f, 1.0f);
                      return rays(0, fade, 50)(tc);
                  }));
}

// The rays' geometry on a picture of its own coordinates: every sample lies
// on the segment from the pixel towards the light, sample i at i to i + 1
// steps of (pixel - light) x rayLength / 50 (the jitter, driven by the
// clock, is unknown), with x stretched by the bend above 1 and y below it.
// With every sample counted at full weight the sum is then known to within
// the jitter's range, and a wrong origin, length or stretch leaves it.
TEST_F(DistortionEffectsTest, RaysSampleTheSegmentTowardsTheLight)
{
    const ivec2 size{20, 10};
    const Picture input = coordinatePicture(size);
    const vec2 light{0.3f, 0.6f};
    const struct {
        const char* name;
        float rayLength, xyBend;
        vec2 stretch; // of (pixel - light)
    } cases[] = {
        {"no bend", 0.4f, 0, {1, 1}},
        {"the default bend doubles x", 0.3f, 1, {2, 1}},
        {"a negative bend doubles y", 0.3f, -1, {1, 2}},
        {"a longer ray", 0.8f, 0, {1, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // With `hiPass` on, samples brighter than the threshold count. A threshold of -1 lets all
        // fifty through, and a decay of 1 gives each the same weight, which the bounds below rely
        // on.
        use("ray", 1, {{"dry", 0}, {"wet", 1}, {"hiPass", 1}, {"lumThresh", -1}, {"decay", 1},
                       {"rayLength", k.rayLength}, {"xyBend", k.xyBend}});
        chain[0]->getOrCreateParam("lightPos")->values = {light.x, light.y, 0.0};
        const Picture out = frame(input);
        int compared = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec2 tc = out.centre(x, y);
                const vec2 step{(tc.x - light.x) * k.stretch.x * k.rayLength / 50,
                                (tc.y - light.y) * k.stretch.y * k.rayLength / 50};
                // Only where every sample stays among the pixel centres,
                // where the picture gives back the coordinate itself.
                const vec2 far{tc.x - 50 * step.x, tc.y - 50 * step.y};
                // Half a pixel: the outermost pixel centres. Between them a linear filter returns
                // the coordinate exactly; beyond them it has no neighbour to blend with. A ray is
                // straight and starts on a pixel centre, so checking its far end covers all its
                // samples.
                const float lowX = 0.5f / float(size.x), lowY = 0.5f / float(size.y);
                if (far.x < lowX || far.x > 1 - lowX || far.y < lowY || far.y > 1 - lowY)
                    continue;
                ++compared;
                // 0.1 x sum over i of (tc - (i + r_i) step), r_0 = 0, 0 <= r_i < 1.
                auto bounds = [&](float p, float s) {
                    // 1225 is 0 + 1 + ... + 49; the jitter adds less than 1 to each sample but the
                    // first, so at most 49 more, 1274. For p = 0.525 and a step of 0.0018 the sum
                    // lies between 2.3957 and 2.4045. Left of or below the light the step is
                    // negative and the two ends swap, hence min and max.
                    const float a = 0.1f * (50 * p - 1225 * s), b = 0.1f * (50 * p - 1274 * s);
                    return std::pair<float, float>{std::min(a, b) - 2e-3f, std::max(a, b) + 2e-3f};
                };
                const auto [loX, hiX] = bounds(tc.x, step.x);
                const auto [loY, hiY] = bounds(tc.y, step.y);
                const vec4 got = out.at(x, y);
                EXPECT_TRUE(got.x >= loX && got.x <= hiX && got.y >= loY && got.y <= hiY)
                    << "pixel (" << x << ", " << y << "): got " << describe(got) << ", expected red in [" << loX
                    << ", " << hiX << "] and green in [" << loY << ", " << hiY << "]";
            }
        EXPECT_GT(compared, size.x * size.y / 3);
    }
}

TEST_F(DistortionEffectsTest, WavvyDisplacesWithNoiseThatDriftsWithTime)
{
    const Picture input = coordinatePicture({16, 8});
    const Settings waves = {{"amount", 0.3}, {"scale", 0.4}, {"complex", 1}, {"shape", 0.2}, {"wrapA", 1}};
    // Only the seconds differ between these frames; position, tempo and the stopped transport stay
    // the same.
    auto at = [](double seconds) { return TransportState(0.0f, 120.0f, seconds, false); };

    // With no amplitude the noise cannot show, whatever its phase.
    use("wavvy", 1, {{"amount", 0}});
    expectPicture(frame(input, at(3.0)), input);

    // Both versions of the device draw the same picture.
    use("wavvy", 1, waves);
    const Picture one = frame(input, at(3.0));
    use("wavvy", 2, waves);
    expectPicture(frame(input, at(3.0)), one);
    EXPECT_TRUE(differs(one, input)) << "the waves move the picture";

    // With every speed at 0 the picture stands still, also across the
    // transport's jumps and stops; set in motion it changes.
    use("wavvy", 1, waves);
    send({{"motion", 0}, {"movement", 0}, {"angle", 30}});
    const Picture still = frame(input, at(10.0));
    expectPicture(frame(input, TransportState(64.0f, 90.0f, 11.0, true)), still);
    expectPicture(frame(input, at(25.0)), still);
    // A new speed runs from the frame that first sees it.
    send({{"motion", 0.5}});
    // The interval from 25 s to 26 s still belongs to the old speed of 0. If the new one were
    // applied to it, the picture would already have moved here.
    expectPicture(frame(input, at(26.0)), still);
    EXPECT_TRUE(differs(frame(input, at(27.0)), still));
}

// The noise and the edge blend against their formulas. The phases are led
// to known values: the progress stands at 1 (speed 1 until "motion" 0 took
// over at 1 s); both moves ran at speed 1 until "angle" 45 arrived at 2 s and
// at movement x cos 45 degrees since. The moves keep every lattice point
// positive, where the GPU's sine and ours agree.
TEST_F(DistortionEffectsTest, WavvyFollowsItsNoiseAndBlendsItsEdgeModes)
{
    const ivec2 size{24, 12};
    const Picture input = coordinatePicture(size);
    const double ratio = double(size.x) / size.y;
    const double movement = 50;
    // Near a whole number the fract of the noise jumps by 1, and the GPU's
    // sine of a large argument may land on the other side: such pixels are
    // left out.
    bool ambiguous = false;
    auto noise = [&](double x, double y) {
        // The argument rounded as the GPU rounds it, in single precision.
        const float argument = float(x) + 13.4321f * float(y);
        // The sine is stretched to -3.3 to 3.3 and only its fraction kept, so neighbouring lattice
        // points give unrelated values. The floor keeps the fraction positive: -3.3 becomes 0.7.
        const double v = std::sin(double(argument)) * 3.3;
        ambiguous = ambiguous || std::abs(v - std::round(v)) < 1e-3;
        return v - std::floor(v);
    };
    // Brings a lattice index into 0 to 5000, negative ones included: -1 becomes 4999.
    auto wrapped = [](double x) { return x - 5000.0 * std::floor(x / 5000.0); };
    // Value noise: the cell's four corner values blended with weights that level off at the
    // borders. `shape` then mixes in a single corner's value, which is constant over the cell. At
    // 0 the result is smooth; at 1 it is plain blocks that jump from cell to cell.
    auto smoothNoise = [&](double x, double y, double shape) {
        const double lx = wrapped(std::floor(x)), ly = wrapped(std::floor(y));
        const double hx = wrapped(std::ceil(x)), hy = wrapped(std::ceil(y));
        auto smooth = [](double f) { return f * f * (3 - 2 * f); };
        const double fx = smooth(x - std::floor(x)), fy = smooth(y - std::floor(y));
        auto lerp1 = [](double a, double b, double t) { return a + (b - a) * t; };
        const double organic =
            lerp1(lerp1(noise(lx, ly), noise(hx, ly), fx), lerp1(noise(lx, hy), noise(hx, hy), fx), fy);
        return lerp1(organic, noise(lx, hy), shape);
    };
    // Lattice points of every octave, to skip pixels that sit on a cell border
    // where blocky noise jumps.
    struct Settings2 {
        double amount, scale, shape;
        bool complex;
        int wrapA, wrapB;
        double wrapMix;
    };
    // The sum of the octaves at one point. Each octave doubles the frequency, and `t` shifts
    // neighbouring ones in opposite directions. `border` is lowered to the smallest distance from
    // a cell border among the octaves that count, three or five, so the caller has to start it at
    // a larger value.
    auto moving = [&](const Settings2& w, double px, double py, double t, double& border) {
        const double factors[] = {1, 2, 4, 8, 16};
        const double signs[] = {-1, 1, -1, 1, -1};
        double octave[5];
        for (int i = 0; i < 5; ++i) {
            const double x = factors[i] * px + signs[i] * t, y = factors[i] * py + signs[i] * t;
            octave[i] = smoothNoise(x, y, w.shape);
            if (i < (w.complex ? 5 : 3))
                for (double v : {x, y})
                    border = std::min(border, std::abs(v - std::round(v)));
        }
        // The octave weights add up to 1.75, so the factor bounds the result at 1.078. With five
        // octaves it is (1.078 + 0.1875) x 0.85, about 1.076. Both stay centred close to 0.5,
        // which the displacement subtracts.
        double v = (octave[0] + 0.5 * octave[1] + 0.25 * octave[2]) * 0.616;
        if (w.complex)
            v = (v + 0.125 * octave[3] + 0.0625 * octave[4]) * 0.85;
        return v;
    };
    const Settings2 cases[] = {
        {0.3, 0.1, 0, false, 1, 2, 0.3},  // smooth noise, repeat blended with mirror
        {0.25, 0.2, 0, true, 0, 3, 0.6},  // five octaves, none blended with clamp
        {0.3, 0.1, 0.7, false, 2, 2, 0},  // mostly blocky noise, mirror
        {0.2, 0.15, 0, false, 3, 1, 1.4}, // past mode B: clamp -0.4, repeat 1.4
    };
    for (const auto& w : cases) {
        SCOPED_TRACE("amount " + std::to_string(w.amount) + ", shape " + std::to_string(w.shape) + ", modes " +
                     std::to_string(w.wrapA) + "/" + std::to_string(w.wrapB) + " at " + std::to_string(w.wrapMix));
        use("wavvy", 1,
            {{"amount", w.amount}, {"scale", w.scale}, {"shape", w.shape}, {"complex", int(w.complex)},
             {"wrapA", w.wrapA}, {"wrapB", w.wrapB}, {"wrapInterpolation", w.wrapMix}, {"motion", 0},
             {"movement", movement}});
        // The first two frames are drawn only to bring in the speeds at known times, 1 s and 2 s;
        // their pictures are not used. Leaving one out, or sending the angle earlier, would change
        // the phases assumed below.
        frame(input, TransportState(0.0f, 120.0f, 1.0, false));
        send({{"angle", 45}});
        frame(input, TransportState(0.0f, 120.0f, 2.0, false));
        const Picture out = frame(input, TransportState(0.0f, 120.0f, 3.0, false));
        const double progress = 1.0;
        // Two seconds at speed 1, then one second at the new speed. For a scale of 0.1 this is 2 +
        // 1.2 x 5 x 50 x 0.707, about 214, which exceeds the few cells the frame spans and so
        // keeps the lattice points positive.
        const double move = 2.0 + (2 * (w.scale + 0.2) + 0.6) * 5 * movement * std::cos(pi / 4);
        // For the first row 4 x 0.3^2 = 0.36 and (0.3 x 8)^2 = 5.76 cells across the frame.
        const double amount = 4 * w.amount * w.amount, scale = std::pow((w.scale + 0.2) * 8, 2);
        const vec4 weights = wrapModeWeights(w.wrapA, w.wrapB, float(w.wrapMix));
        int compared = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const vec2 tc = out.centre(x, y);
                const double px = (tc.x - 0.5) * scale + move, py = (tc.y - 0.5) / ratio * scale + move;
                double border = 1;
                // `noise` only ever sets this flag, so it must be cleared for every pixel, or the
                // first doubtful one would exclude all that follow.
                ambiguous = false;
                const double cx = tc.x + (moving(w, px, py, progress, border) - 0.5) * amount;
                // The same noise field serves both axes. The other phase, 179 against 1, gives the
                // height a displacement of its own; with equal phases every pixel would move along
                // one diagonal.
                const double cy = tc.y + (moving(w, px, py, 180 - progress, border) - 0.5) * amount;
                // Smooth noise runs on across cell borders, so they matter only when `shape` mixes
                // in blocks.
                if ((w.shape > 0 && border < 1e-3) || ambiguous)
                    continue;
                double wrappedAt[2];
                bool edge = false;
                for (int axis = 0; axis < 2; ++axis) {
                    const double v = axis == 0 ? cx : cy;
                    const double f = v - std::floor(v);
                    edge = edge || std::abs(v - std::round(v)) < 1e-3;
                    // Here the modes blend the coordinate, and the picture is read once at the
                    // result, whereas the transform effect blends the colours read by each mode.
                    // Negative weights count too: clamp at -0.4 and repeat at 1.4 still add up to
                    // 1.
                    wrappedAt[axis] = v * weights.x + f * weights.y + fold(float(v)) * weights.z
                        + std::clamp(v, 0.0, 1.0) * weights.w;
                }
                // Only the repeated coordinate jumps at a whole number; the mirrored and the
                // clamped one run on. The test is for non-zero, as a negative weight would carry
                // the jump as well.
                if (edge && (weights.y != 0))
                    continue; // fract jumps there
                ++compared;
                const vec4 expected = sample(input, {float(wrappedAt[0]), float(wrappedAt[1])});
                EXPECT_TRUE(near(out.at(x, y), expected, 3e-3f))
                    << "pixel (" << x << ", " << y << "): got " << describe(out.at(x, y)) << ", expected "
                    << describe(expected);
            }
        EXPECT_GT(compared, size.x * size.y / 2);
    }
}

TEST_F(DistortionEffectsTest, AWavvyPhasePastTheLatticePeriodShowsTheSamePicture)
{
    // The noise lattice repeats every 5000: a progress phase of 5000.5 draws
    // what 0.5 draws, and continues from 0.5 in the next frame.
    const Picture input = coordinatePicture({16, 8});
    const Settings waves = {{"amount", 0.3}, {"scale", 0.4}, {"movement", 0}, {"angle", 0}};
    auto at = [](double seconds) { return TransportState(0.0f, 120.0f, seconds, false); };

    use("wavvy", 1, waves);
    send({{"motion", 1}}); // 5 units per second
    frame(input, at(0.0)); // the speeds take over at time 0
    // At 5 units per second 1000.1 s is a phase of 5000.5 and 1000.2 s one of 5001, to be matched
    // by 0.5 and 1 after 0.1 s and 0.2 s.
    const Picture near5000 = frame(input, at(1000.1));
    const Picture wrapped = frame(input, at(1000.2));

    // Starts the device over, so that its phase counts from 0 again; the same steps follow as in
    // the first run, up to the times.
    use("wavvy", 1, waves);
    send({{"motion", 1}});
    frame(input, at(0.0));
    expectPicture(frame(input, at(0.1)), near5000, 1e-2f);
    expectPicture(frame(input, at(0.2)), wrapped, 1e-2f);
}

TEST_F(DistortionEffectsTest, DeviceValuesNeverPutNaNOrInfinityIntoThePicture)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The empty var stands for a parameter without any value. 1e300 is finite as a double but far
    // beyond the largest single-precision number, about 3.4e38, so a check for finite input before
    // narrowing would not catch it.
    const std::vector<juce::var> values = {
        juce::var(), 0, 1, 100, 1000, -1, -100, 1e6, -1e6, 1e300, -1e300, nan, "text",
    };
    const struct {
        const char* deviceClass;
        int32_t version;
        std::vector<const char*> names;
    } effects[] = {
        {"bend", 1, {"centerPos", "dry", "wet", "angle", "size", "turn", "pinch", "ease", "amount", "zoom", "bright", "shape"}},
        {"mirror", 2, {"mirrorhorizontal", "mirrorvertical", "centerx", "centery", "flipX", "flipY"}},
        {"pixelate", 3, {"xamount", "yamount", "interpolate", "link"}},
        {"ray", 1, {"lightPos", "dry", "wet", "rayLength", "decay", "fadeIn", "lumThresh", "hiPass", "xyBend"}},
        {"transform", 3, {"scalex", "scaley", "linkScale", "positionx", "positiony", "anchorpointx", "anchorpointy",
                          "rotation", "wrapA", "wrapB", "wrapInterpolation", "dryWet"}},
        {"wavvy", 1, {"motion", "amount", "scale", "wrapA", "wrapB", "wrapInterpolation", "complex", "angle",
                      "movement", "shape"}},
        {"blur", 2, {"horiwidth", "vertwidth", "luminanceThreshold", "luminanceThresholdSoftness", "width", "link",
                     "passes", "hiq", "gain", "originalgain"}},
        {"feedback", 2, {"amount", "gain", "offsetx", "offsety", "originx", "originy"}},
    };
    // Settings that put every part of each shader to work, so that a bad
    // value meets the formulas it could break.
    const Settings busy = {{"amount", 1},  {"size", 0.4},    {"turn", 2},   {"pinch", 0.5}, {"ease", 2},
                           {"zoom", -0.5}, {"bright", 0.5},  {"hiPass", 1}, {"fadeIn", 0.3}, {"xamount", 30},
                           {"wrapA", 1},   {"wrapB", 2},     {"scalex", 70}, {"complex", 1}, {"interpolate", 1},
                           {"mirrorhorizontal", 1}, {"wrapInterpolation", 0.5}};
    const Picture input = coordinatePicture({9, 5}); // odd: a pixel sits on every centre
    for (const auto& effect : effects)
        for (const char* name : effect.names) {
            // Set up once per name, not per value: the values then follow one another on the same
            // device, so anything an earlier one leaves behind also meets the later ones. All
            // other names keep their busy settings.
            use(effect.deviceClass, effect.version, busy);
            chain[0]->getOrCreateParam("centerPos")->values = {0.5, 0.5, 0.0};
            chain[0]->getOrCreateParam("lightPos")->values = {0.5, 0.5, 0.0};
            for (const auto& value : values) {
                SCOPED_TRACE(std::string(effect.deviceClass) + " " + name + " = " + value.toString().toStdString());
                // Three copies, because the two position parameters hold three values and a bad
                // one should reach each component. The empty var becomes an empty list.
                chain[0]->getOrCreateParam(name)->values =
                    value.isVoid() ? std::vector<juce::var>{} : std::vector<juce::var>{value, value, value};
                const Picture out = frame(input, TransportState(0.0f, 120.0f, 2.0, true));
                for (size_t i = 0; i < out.pixels.size(); ++i)
                    ASSERT_TRUE(finite(out.pixels[i])) << "pixel " << i << ": " << describe(out.pixels[i]);
            }
        }
}

TEST_F(DistortionEffectsTest, UnknownNamesAreRefusedAndTypeNamesAreThePointerTypes)
{
    // The expected names are those of pointer types in the Itanium C++ ABI: P for a pointer, then
    // the length of the name and the name itself, as in P4Bend. A name inside namespaces is
    // enclosed in N and E, with a length before each part.
    const struct {
        std::shared_ptr<kestrava::foundation::Plugin> plugin;
        const char* typeName;
    } plugins[] = {
        {std::make_shared<Bend>(), "P4Bend"},
        {std::make_shared<Mirror>(), "P6Mirror"},
        {std::make_shared<Pixelate>(), "P8Pixelate"},
        {std::make_shared<kestrava::lumaweave::Ray>(), "PN8kestrava9lumaweave3RayE"},
        {std::make_shared<Transform>(), "P9Transform"},
        {std::make_shared<Wavvy>(), "P5Wavvy"},
        {std::make_shared<Wavvy_2>(), "P7Wavvy_2"},
        {std::make_shared<Blur>(), "P4Blur"},
        {std::make_shared<Feedback>(), "P8Feedback"},
    };
    for (const auto& p : plugins) {
        SCOPED_TRACE(p.typeName);
        EXPECT_EQ(p.plugin->getTypeName(), p.typeName);
        auto param = std::make_shared<DeviceParam>("Amount");
        param->values = {1.0};
        // Names are matched with their case: `amount` is a parameter of several of these effects,
        // yet `Amount` must be refused by all.
        EXPECT_FALSE(p.plugin->setParameter("Amount", param));
        EXPECT_FALSE(p.plugin->setParameter("sidechains", param));
    }
}
