/*
 * Checks that content keys work in a hash map: keys that compare equal must hash equally, also for
 * the float values where that is easily lost. It also checks that a key made from a clip equals
 * one made from the same values by hand.
 */
#include "media/ContentKey.h"

#include "foundation/live/Clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ContentKey, EqualityAndHashAgree)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ContentKey base = makeContentKey("/m/clip.mov", 1.5f, true, 2.0f, 4.0f);
    struct Case {
        ContentKey other;
        bool equal;
    };
    // Each unequal row differs from the base in one field, so a field left out of the comparison
    // is noticed. Paths differ by case alone.
    const Case cases[] = {
        {makeContentKey("/m/clip.mov", 1.5f, true, 2.0f, 4.0f), true},
        {makeContentKey("/m/clip.MOV", 1.5f, true, 2.0f, 4.0f), false},
        {makeContentKey("/m/clip.mov", 1.25f, true, 2.0f, 4.0f), false},
        {makeContentKey("/m/clip.mov", 1.5f, false, 2.0f, 4.0f), false},
        {makeContentKey("/m/clip.mov", 1.5f, true, 2.5f, 4.0f), false},
        {makeContentKey("/m/clip.mov", 1.5f, true, 2.0f, 4.5f), false},
    };
    const ContentKeyHash hash;
    for (const auto& c : cases) {
        EXPECT_EQ(base == c.other, c.equal) << c.other.path << " " << c.other.start;
        if (c.equal) {
            EXPECT_EQ(hash(base), hash(c.other));
        }
    }
    const ContentKey zero = makeContentKey("p", 0.0f, false, 0.0f, 0.0f);
    // Zero and minus zero compare equal but have different bits, so hashing the raw bits would
    // part them.
    const ContentKey negativeZero = makeContentKey("p", -0.0f, false, -0.0f, 0.0f);
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(hash(zero), hash(negativeZero));
    // A NaN that arrived over the network finds its key again.
    const ContentKey a = makeContentKey("p", nan, true, -nan, std::nanf("7"));
    const ContentKey b = makeContentKey("p", nan, true, nan, nan);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash(a), hash(b));
}

TEST(ContentKey, MadeFromTheClipsSecondsCopies)
{
    kestrava::foundation::live::Clip clip(7);
    clip.filePath = "/m/clip.mov";
    clip.looping = true;
    clip.setStartMarker(1.0f);
    clip.setLoopStart(2.0f);
    clip.setLoopEnd(6.0f);
    EXPECT_EQ(makeContentKey(clip), makeContentKey("/m/clip.mov", 1.0f, true, 2.0f, 6.0f));
}

} // namespace
