/*
 * Checks the small geometry, easing, colour, table and text helpers used by the renderer. The
 * tests are independent of each other and share no state; most walk a local table of inputs and
 * expected results. Besides ordinary values they fix what happens at the edges, such as unknown
 * stretch modes, indices outside a table and an empty search pattern.
 */
#include "renderer/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Rect, IntRectOrdersEachPair)
{
    // The arguments are x1, y1, x2, y2, and each axis is sorted by itself: 10 and 0 become 0 and
    // 10, 20 and 5 become 5 and 20.
    const IntRect r(10, 20, 0, 5);
    EXPECT_EQ(r, IntRect(0, 5, 10, 20));
    EXPECT_EQ(r.getWidth(), 10);
    EXPECT_EQ(r.getHeight(), 15);
}

TEST(Rect, FloatRectKeepsOrderAndTransforms)
{
    // Here y1 is above y2 and has to stay so, which lets a rectangle express a vertical flip.
    FloatRect r(0, 1, 1, 0);
    EXPECT_EQ(r, FloatRect(0, 1, 1, 0));
    r.offset({2, 3});
    EXPECT_EQ(r, FloatRect(2, 4, 3, 3));
    // Scaling multiplies the coordinates themselves, so it works from the origin and moves the
    // rectangle as well as resizing it.
    r.scale(2.0f);
    EXPECT_EQ(r, FloatRect(4, 8, 6, 6));
    r.scale(vec2{0.5f, 0.25f});
    EXPECT_EQ(r, FloatRect(2, 2, 3, 1.5f));
}

// The mode is a plain int so that the table can also hold values outside the named modes; it is
// cast only at the call.
struct StretchCase {
    ivec2 source, target;
    int mode;
    FloatRect expected;
};

TEST(StretchRect, FitRectanglesOfEveryMode)
{
    // Results are centred in the target. Fitting 1920 x 1080 into 1000 x 1000 gives a height of
    // 562.5 and a margin of (1000 - 562.5) / 2 = 218.75. Filling gives a width of about 1777.78,
    // so 388.89 hangs over on either side and x1 is negative.
    const StretchCase cases[] = {
        {{1920, 1080}, {1000, 1000}, ScaleToFit, {0, 218.75f, 1000, 781.25f}},
        {{1920, 1080}, {1000, 1000}, ScaleToFill, {-388.8889f, 0, 1388.8889f, 1000}},
        {{1920, 1080}, {1000, 1000}, StretchToFill, {0, 0, 1000, 1000}},
        {{1920, 1080}, {1000, 1000}, OriginalSize, {-460, -40, 1460, 1040}},
        // A tall source in a wide target takes the other branch of fit and fill.
        {{100, 200}, {400, 100}, ScaleToFit, {175, 0, 225, 100}},
        {{100, 200}, {400, 100}, ScaleToFill, {0, -350, 400, 450}},
        {{3, 3}, {8, 6}, OriginalSize, {2.5f, 1.5f, 5.5f, 4.5f}},
        // Equal aspects give the whole target in fit and fill.
        {{640, 360}, {1920, 1080}, ScaleToFit, {0, 0, 1920, 1080}},
        {{640, 360}, {1920, 1080}, ScaleToFill, {0, 0, 1920, 1080}},
        // Settings arrive unchecked: unknown modes fit.
        {{1920, 1080}, {1000, 1000}, 4, {0, 218.75f, 1000, 781.25f}},
        {{1920, 1080}, {1000, 1000}, -1, {0, 218.75f, 1000, 781.25f}},
    };
    for (const auto& c : cases) {
        const FloatRect r = stretchRect(c.source, c.target, StretchMode(c.mode));
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " source " + std::to_string(c.source.x) + "x" +
                     std::to_string(c.source.y));
        // The tolerance is needed because thirds and ninths such as -388.8889 are written rounded
        // in the table.
        EXPECT_NEAR(r.x1, c.expected.x1, 1e-3);
        EXPECT_NEAR(r.y1, c.expected.y1, 1e-3);
        EXPECT_NEAR(r.x2, c.expected.x2, 1e-3);
        EXPECT_NEAR(r.y2, c.expected.y2, 1e-3);
    }
    EXPECT_EQ(scaleToFitRect({1920, 1080}, {1000, 1000}), FloatRect(0, 218.75f, 1000, 781.25f));
    EXPECT_STREQ(stretchModeName(ScaleToFill), "Scale To Fill");
    EXPECT_STREQ(stretchModeName(OriginalSize), "Original Size");
}

TEST(Easing, EndPointsAndShape)
{
    EXPECT_EQ(easeOutQuint(0.0f), 0.0f);
    EXPECT_EQ(easeOutQuint(1.0f), 1.0f);
    // Half way, the remaining distance is 0.5 to the fifth power, or 0.03125.
    EXPECT_FLOAT_EQ(easeOutQuint(0.5f), 1.0f - 0.03125f);
    // The values fit 1 - 2^(-10t), which at t = 1 would reach only 1023/1024. The end therefore
    // has to be exactly 1 by a case of its own, and the last check keeps 0.999 from being caught
    // by it.
    EXPECT_EQ(easeOutExpo(1.0f), 1.0f);
    EXPECT_EQ(easeOutExpo(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(easeOutExpo(0.5f), 1.0f - 1.0f / 32.0f);
    EXPECT_LT(easeOutExpo(0.999f), 1.0f);
}

TEST(HslToRgb, PrimariesAndGreys)
{
    struct Case {
        vec3 hsl, rgb;
    };
    // Hue runs from 0 to 1 for a full turn, and with zero saturation it has no effect. In the last
    // row the chroma is (1 - |2 * 0.75 - 1|) * 0.5 = 0.25, so the channels lie 0.125 above and
    // below 0.75.
    const Case cases[] = {
        {{0, 1, 0.5f}, {1, 0, 0}},
        {{1.0f / 3.0f, 1, 0.5f}, {0, 1, 0}},
        {{2.0f / 3.0f, 1, 0.5f}, {0, 0, 1}},
        {{0.5f, 0, 0.3f}, {0.3f, 0.3f, 0.3f}},
        {{0.9f, 0, 0.75f}, {0.75f, 0.75f, 0.75f}},
        {{0, 0.5f, 0.75f}, {0.875f, 0.625f, 0.625f}},
    };
    for (const auto& c : cases) {
        const vec3 rgb = hslToRgb(c.hsl);
        EXPECT_NEAR(rgb.x, c.rgb.x, 1e-5);
        EXPECT_NEAR(rgb.y, c.rgb.y, 1e-5);
        EXPECT_NEAR(rgb.z, c.rgb.z, 1e-5);
    }
}

TEST(WrapModeWeights, BlendsTwoComponents)
{
    struct Case {
        int a, b;
        float x;
        vec4 expected;
    };
    // Component a receives 1 - x and component b receives x. Equal indices add up, 0.7 + 0.3 = 1,
    // and an index outside 0 to 3 loses its share, so the weights then sum to less than 1.
    const Case cases[] = {
        {0, 2, 0.25f, {0.75f, 0, 0.25f, 0}},
        {1, 1, 0.3f, {0, 1, 0, 0}},
        {3, 7, 0.5f, {0, 0, 0, 0.5f}},
        {-1, 0, 0.5f, {0.5f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const vec4 w = wrapModeWeights(c.a, c.b, c.x);
        EXPECT_FLOAT_EQ(w.x, c.expected.x);
        EXPECT_FLOAT_EQ(w.y, c.expected.y);
        EXPECT_FLOAT_EQ(w.z, c.expected.z);
        EXPECT_FLOAT_EQ(w.w, c.expected.w);
    }
}

TEST(BeatDivision, TableAndOutOfRange)
{
    // The order is part of the contract, as callers pick an entry by index. Indices outside 0 to 9
    // give 1, the same as entry 4.
    const float expected[] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 4.0f / 3.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(beatDivision(i), expected[i]) << i;
    EXPECT_EQ(beatDivision(-1), 1.0f);
    EXPECT_EQ(beatDivision(10), 1.0f);
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce)
{
    struct Case {
        const char *text, *pattern, *replacement, *expected;
    };
    // The search goes on behind the inserted text, whatever its length. An empty pattern would
    // match at every position, so it has to leave the text as it was.
    const Case cases[] = {
        {"a-b-c", "-", "--", "a--b--c"},
        {"no match here", "xyz", "abc", "no match here"},
        // A replacement holding the pattern is not searched again (would loop for ever).
        {"x", "x", "yxx", "yxx"},
        {"x.x", "x", "xx", "xx.xx"},
        // A shorter replacement does not make the search skip the next occurrence.
        {"abab", "ab", "", ""},
        {"aXXbXXc", "XX", "Y", "aYbYc"},
        {"__NAME__ and __NAME__", "__NAME__", "tex0", "tex0 and tex0"},
        {"unchanged", "", "z", "unchanged"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text << " / " << c.pattern;
}

} // namespace
