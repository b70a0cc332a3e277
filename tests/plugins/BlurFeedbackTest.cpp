// The two effects with targets of their own, on a track chain fed by the
// plugin host: the blur against a convolution with its seven weights computed
// here, and the feedback against its recurrence over several frames.
#include "tests/plugins/EffectChainTest.h"

#include <array>
#include <cmath>
#include <functional>

using namespace plugin_testing;
using kestrava::foundation::live::TransportState;

namespace {

// The seven taps sum to 1 (2 x (0.1063 + 0.1403 + 0.1658) + 0.1752), so a blur spreads light
// without adding or losing it. Index 3 is the centre tap, which is why horizontalPass adds 3 to
// its offset k.
const std::array<float, 7> weights = {0.1063f, 0.1403f, 0.1658f, 0.1752f, 0.1658f, 0.1403f, 0.1063f};

// The blur's scratch targets hold 8 bits per channel.
float quantised(float v)
{
    // The clamp comes first because an 8-bit channel holds nothing outside 0 to 1. 0.5 becomes
    // round(127.5) = 128, so it is stored as 128 / 255, about 0.502.
    return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

// One pass along x with taps `step` pixels apart, edges clamped.
Picture horizontalPass(const Picture& p, int step)
{
    Picture out{p.size, {}};
    for (int y = 0; y < p.size.y; ++y)
        for (int x = 0; x < p.size.x; ++x) {
            // A tap beyond the row repeats the border pixel, so the weights still sum to 1 there.
            // With black below x = 8, white from 8 on and step 1, pixel 7 gets the three
            // right-hand weights, 0.4124, stored as 105 / 255; pixels up to 4 stay black and those
            // from 11 on stay white.
            vec4 sum{};
            for (int k = -3; k <= 3; ++k)
                sum = plus(sum, scaled(p.at(std::clamp(x + k * step, 0, p.size.x - 1), y), weights[size_t(k + 3)]));
            out.pixels.push_back({quantised(sum.x), quantised(sum.y), quantised(sum.z), quantised(sum.w)});
        }
    return out;
}

// Lets horizontalPass serve for vertical blurs too: blurring along y equals blurring the
// transposed picture along x and transposing the result. Width and height swap, so out(x, y) is
// p(y, x).
Picture transposed(const Picture& p)
{
    Picture out{{p.size.y, p.size.x}, {}};
    for (int y = 0; y < out.size.y; ++y)
        for (int x = 0; x < out.size.x; ++x)
            out.pixels.push_back(p.at(y, x));
    return out;
}

// Black on the left half, `right` on the right half.
Picture verticalEdge(const ivec2& size, const vec4& left, const vec4& right)
{
    Picture p{size, {}};
    // All rows are alike, so a blur along y leaves this picture as it is and the spreading seen in
    // a test comes from the x direction alone.
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            p.pixels.push_back(x < size.x / 2 ? left : right);
    return p;
}

Picture mapped(const Picture& p, const std::function<vec4(const vec4&)>& f)
{
    Picture out{p.size, {}};
    for (const vec4& v : p.pixels)
        out.pixels.push_back(f(v));
    return out;
}

class BlurFeedbackTest : public EffectChainTest {};

} // namespace

TEST_F(BlurFeedbackTest, ABlurredUniformPictureStaysUnchanged)
{
    const vec4 colour{0.3f, 0.6f, 0.9f, 1.0f};
    const Picture input = uniformPicture({24, 12}, colour);
    // Alpha is 1, which 8 bits hold exactly, so only the colour channels are rounded.
    const Picture expected = mapped(input, [](const vec4& v) {
        return vec4{quantised(v.x), quantised(v.y), quantised(v.z), v.w};
    });
    const Settings cases[] = {
        {},
        {{"horiwidth", 30}, {"vertwidth", 20}, {"passes", 3}},
        {{"hiq", 1}, {"width", 50}, {"link", 1}, {"passes", 2}},
        {{"horiwidth", 40}, {"luminanceThreshold", 10}, {"luminanceThresholdSoftness", 5}},
        {{"passes", 0}},
    };
    for (const auto& settings : cases) {
        use("blur", 2, settings);
        // Two and a half 8-bit steps, about 0.01, leave room for the GPU and the model to round
        // differently from pass to pass.
        expectPicture(frame(input), expected, 2.5f / 255.0f);
    }
}

TEST_F(BlurFeedbackTest, AnEdgeIsSpreadByTheGaussianWeights)
{
    const ivec2 size{16, 16};
    const vec4 black{0, 0, 0, 1}, white{1, 1, 1, 1}, grey{0.3f, 0.3f, 0.3f, 1};
    const Picture edge = verticalEdge(size, black, white);
    // A width w over the device's 200 gives taps w/2 apart in the last pair,
    // w/4 in the pair before: "horiwidth" 25 is one pixel apart at 16 pixels.
    const double onePixel = 200.0 / 16.0 * 2.0;
    // With "horiwidth" 50 at 16 pixels, w is 50 / 200 x 16 = 4 pixels: the first of two pairs has
    // taps 1 apart, the last 2 apart. The picture is square, so the same numbers hold for
    // "vertwidth". Settings are sent in the order listed, which the "width" case depends on.
    const struct {
        const char* name;
        Picture input;
        Settings settings;
        Picture expected;
    } cases[] = {
        {"one pair, taps a pixel apart", edge, {{"hiq", 1}, {"horiwidth", onePixel}}, horizontalPass(edge, 1)},
        {"two pairs, taps one then two pixels apart", edge, {{"hiq", 1}, {"horiwidth", 2 * onePixel}, {"passes", 2}},
         horizontalPass(horizontalPass(edge, 1), 2)},
        {"linked: the vertical passes take the horizontal width", transposed(edge),
         {{"hiq", 1}, {"horiwidth", onePixel}, {"vertwidth", 0}, {"link", 1}},
         transposed(horizontalPass(edge, 1))},
        {"the vertical width alone", transposed(edge), {{"hiq", 1}, {"vertwidth", onePixel}},
         transposed(horizontalPass(edge, 1))},
        {"the threshold drops the grey half before blurring", verticalEdge(size, grey, white),
         {{"hiq", 1}, {"horiwidth", onePixel}, {"luminanceThreshold", 50}}, horizontalPass(edge, 1)},
        {"\"width\" sent after \"horiwidth\" wins", edge, {{"hiq", 1}, {"horiwidth", onePixel}, {"width", 0}}, edge},
        {"no pass: the copy at the gain", edge, {{"hiq", 1}, {"horiwidth", onePixel}, {"passes", 0}, {"gain", 0.5}},
         mapped(edge, [](const vec4& v) { return scaled(v, 0.5f); })},
        {"half the blur with the picture added back", edge,
         {{"hiq", 1}, {"horiwidth", onePixel}, {"gain", 0.5}, {"originalgain", 1}},
         [&] {
             // The sum is not clamped: deep in the white half it is 0.5 + 1 = 1.5, and alpha is
             // 1.5 everywhere, so the picture read back has to hold values above 1.
             Picture p = horizontalPass(edge, 1);
             for (size_t i = 0; i < p.pixels.size(); ++i)
                 p.pixels[i] = plus(scaled(p.pixels[i], 0.5f), edge.pixels[i]);
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use("blur", 2, c.settings);
        expectPicture(frame(c.input), c.expected, 2.5f / 255.0f);
    }
}

TEST_F(BlurFeedbackTest, SwitchingToFullSizeBlursAtFullSizeFromTheNextFrame)
{
    const ivec2 size{48, 6};
    const Picture edge = verticalEdge(size, {0, 0, 0, 1}, {1, 1, 1, 1});
    use("blur", 2, {{"horiwidth", 200.0 / 48.0 * 2.0}});
    const Picture third = frame(edge);
    // The setting goes to the device that has already drawn a frame, with no new use(), so the
    // running effect has to change over by the very next frame.
    send({{"hiq", 1}});
    const Picture full = frame(edge);
    expectPicture(full, horizontalPass(edge, 1), 2.5f / 255.0f);
    // Guards the comparison above: if both frames were equal, the switch would have shown nothing.
    EXPECT_TRUE(differs(third, full));
}

namespace {

// What the feedback effect shows frame after frame, computed here: the
// history starts opaque black; each frame the output is the history over the
// input, and the history becomes input x gain + history read towards the
// origin x easeOutQuint(amount).
struct FeedbackModel {
    // With the default offset of zero the history is read at the pixel's own place, and the origin
    // has no influence.
    FeedbackModel(float gain, float amount, vec2 origin = {0.5f, 0.5f}, vec2 offset = {0, 0})
        : gain(gain), amount(amount), origin(origin), offset(offset)
    {
    }

    float gain, amount;
    vec2 origin, offset;
    Picture history;

    Picture step(const Picture& input)
    {
        // An empty history marks the first step and takes that input's size, so one model serves
        // pictures of one size only.
        if (history.pixels.empty())
            history = uniformPicture(input.size, {0, 0, 0, 1});
        // Amount 0 gives u = -1 and eased = 0, dropping the old history; 0.5 gives 1 - 0.03125 =
        // 0.96875, a slow decay.
        const float u = amount - 1, eased = u * u * u * u * u + 1;
        // The new history is built apart from the old one, because sample() may read neighbouring
        // pixels that must still hold the previous frame.
        Picture out{input.size, {}}, next{input.size, {}};
        for (int y = 0; y < input.size.y; ++y)
            for (int x = 0; x < input.size.x; ++x) {
                const vec2 tc = input.centre(x, y);
                const vec2 from{tc.x - (origin.x - tc.x) * offset.x, tc.y - (origin.y - tc.y) * offset.y};
                next.pixels.push_back(plus(scaled(input.at(x, y), gain), scaled(sample(history, from), eased)));
                const vec4& h = history.at(x, y);
                // The output uses the history from before this frame. Where its alpha is 1 the
                // input is hidden, so the first frame is black. Alpha is not clamped: a gain of 1
                // over opaque black with amount 0.5 gives 1.96875.
                out.pixels.push_back(plus(h, scaled(input.at(x, y), 1 - h.w)));
            }
        history = next;
        return out;
    }
};

} // namespace

TEST_F(BlurFeedbackTest, FeedbackLaysItsHistoryOverTheInputFrameAfterFrame)
{
    const ivec2 size{8, 6};
    const Picture coords = coordinatePicture(size);
    const Picture flipped = mapped(coords, [](const vec4& v) { return vec4{1 - v.x, 1 - v.y, 0.5f, 1}; });
    const Picture white = uniformPicture(size, {1, 1, 1, 1});
    const Picture clear = uniformPicture(size, {0, 0, 0, 0});
    const struct {
        const char* name;
        Settings settings;
        FeedbackModel model;
        std::vector<Picture> inputs;
    } cases[] = {
        {"gain 1, amount 0: each frame shows the one before (the first is black)",
         {{"gain", 100}, {"amount", 0}}, {1, 0}, {coords, flipped, white, coords}},
        {"the echo of one white frame decays", {{"gain", 100}, {"amount", 50}}, {1, 0.5f},
         {white, clear, clear, clear, clear, clear}},
        {"a weaker input builds up under a strong echo", {{"gain", 25}, {"amount", 80}}, {0.25f, 0.8f},
         {coords, coords, coords, coords}},
        {"the trail grows outwards from the origin; the device counts y from the top",
         {{"gain", 100}, {"amount", 60}, {"originx", 0}, {"originy", 0}, {"offsetx", 500}, {"offsety", 250}},
         {1, 0.6f, {0, 1}, {0.5f, 0.25f}}, {coords, clear, flipped, clear, clear}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use("feedback", 2, c.settings);
        // step() changes the history, so each case works on its own copy, starting from black like
        // the newly placed device.
        FeedbackModel model = c.model;
        for (size_t n = 0; n < c.inputs.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            expectPicture(frame(c.inputs[n]), model.step(c.inputs[n]), 2e-3f);
        }
    }
}

TEST_F(BlurFeedbackTest, FeedbackKeepsItsTrailsUntilTheSizeChangesOrTheDeviceIsReplaced)
{
    // With gain 100 and amount 0 the history is exactly the last input, so white in the output
    // means the history survived and black means it was lost.
    const ivec2 size{8, 4};
    const Picture white = uniformPicture(size, {1, 1, 1, 1});
    const Picture black = uniformPicture(size, {0, 0, 0, 1});
    const vec4 trail{1, 1, 1, 1}, none{0, 0, 0, 1};
    const struct {
        const char* name;
        std::function<void()> event;
        bool use32bit;
        Picture input;
        vec4 shown;
    } cases[] = {
        {"the next frame", [] {}, true, black, trail},
        {"Live's transport stops or jumps", [&] { manager.resetAll(); }, true, black, trail},
        {"the device sends its class again", [&] { chain[0]->classChanged = true; }, true, black, trail},
        {"the track switches to 8-bit buffers", [] {}, false, black, trail},
        {"the picture's size changes", [] {}, true, uniformPicture({4, 4}, {0, 0, 0, 1}), none},
        {"the device is replaced", [&] { use("feedback", 2, {{"gain", 100}, {"amount", 0}}); }, true, black, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use("feedback", 2, {{"gain", 100}, {"amount", 0}});
        frame(white);
        frame(white); // the history holds white
        c.event();
        // The colours expected are only 0 and 1, which 8 bits hold exactly, so the tight tolerance
        // also suits the case with 8-bit buffers.
        const Picture out = frame(c.input, TransportState(), c.use32bit);
        for (const vec4& p : out.pixels)
            ASSERT_TRUE(near(p, c.shown, 2e-3f)) << describe(p);
    }
}
