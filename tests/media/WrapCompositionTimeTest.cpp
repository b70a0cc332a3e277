#include "media/MovieAsset.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct TestAsset : MovieAsset {
    TestAsset(ContentKey key, float seconds) : MovieAsset(std::move(key)), seconds(seconds) {}
    float duration() const override { return seconds; }
    bool isInRange(float) const override { return true; }
    float seconds;
};

TEST(WrapCompositionTime, MovesToTheRepetitionNearestThePlayer)
{
    // Start 1 s, loop [2 s, 4 s): intro 1 s, then 2 s repetitions.
    const TestAsset looping(makeContentKey("m", 1.0f, true, 2.0f, 4.0f), 2000.0f);
    const TestAsset shortMovie(makeContentKey("m", 1.0f, true, 2.0f, 4.0f), 5.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const TestAsset& asset;
        float t, reference, expected;
    };
    const Case cases[] = {
        {looping, 1.5f, 11.4f, 11.5f},  // nearest repetition of the loop's 0.5 s
        {looping, 1.5f, 12.8f, 13.5f},  // more than half a loop behind: the next one
        {looping, 2.9f, 3.1f, 2.9f},    // already nearest
        {looping, 0.5f, 10.0f, 0.5f},   // in the intro
        {looping, 1.5f, 0.5f, 1.5f},    // player in the intro
        {looping, 3.5f, 10.0f, 3.5f},   // past the first loop's end
        {shortMovie, 1.5f, 11.4f, 1.5f}, // beyond the movie: left alone
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.asset.wrapCompositionTime(c.t, c.reference), c.expected) << c.t << " near " << c.reference;

    const TestAsset notLooping(makeContentKey("m", 1.0f, false, 2.0f, 4.0f), 100.0f);
    EXPECT_EQ(notLooping.wrapCompositionTime(1.5f, 11.4f), 1.5f);
    // An empty loop, or one from a NaN, leaves the time as it is.
    const TestAsset empty(makeContentKey("m", 2.0f, true, 2.0f, 2.0f), 100.0f);
    EXPECT_EQ(empty.wrapCompositionTime(0.0f, 11.4f), 0.0f);
    const TestAsset broken(makeContentKey("m", 0.0f, true, 0.0f, nan), 100.0f);
    EXPECT_EQ(broken.wrapCompositionTime(1.0f, 11.4f), 1.0f);
}

} // namespace
