/*
 * Checks MediaTime as an exact fraction of a second: comparing and adding across timescales must
 * not round, converting from seconds or to another scale rounds to the nearest tick, and invalid
 * times stay recognisable.
 */
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::MediaTime;

TEST(MediaTime, ComparesExactlyAcrossTimescales)
{
    struct Case {
        MediaTime a, b;
        int expected;
    };
    // Cross-multiplying shows the expected order: 1001/30000 against 1/30 is 30030 against 30000,
    // and -1/3 against -333/1000 is -1000 against -999. An invalid time sorts before zero and
    // equals another invalid one.
    const Case cases[] = {
        {MediaTime::make(1, 2), MediaTime::make(500, 1000), 0},
        {MediaTime::make(1001, 30000), MediaTime::make(1, 30), 1},
        {MediaTime::make(-1, 3), MediaTime::make(-333, 1000), -1},
        // Products beyond 64 bits.
        {MediaTime::make(std::numeric_limits<int64_t>::max(), 1), MediaTime::make(std::numeric_limits<int64_t>::max(), 2), 1},
        {MediaTime::invalid(), MediaTime::zero(), -1},
        {MediaTime::invalid(), MediaTime::invalid(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.expected) << c.a.value << "/" << c.a.timescale << " vs " << c.b.value << "/" << c.b.timescale;
        EXPECT_EQ(compare(c.b, c.a), -c.expected);
    }
}

TEST(MediaTime, SecondsRoundToTheNearestTick)
{
    // In ticks of 1/100 s these are 1.25, 1.26, 1.51 and -1.51; the last must go to -2, away from
    // zero.
    EXPECT_EQ(MediaTime::fromSeconds(0.0125, 100).value, 1);
    EXPECT_EQ(MediaTime::fromSeconds(0.0126, 100).value, 1);
    EXPECT_EQ(MediaTime::fromSeconds(0.0151, 100).value, 2);
    EXPECT_EQ(MediaTime::fromSeconds(-0.0151, 100).value, -2);
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 1000).valid);
    EXPECT_FALSE(MediaTime::fromSeconds(1e300, 1000).valid);
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).valid);
    EXPECT_EQ(MediaTime::make(1001, 30000).convertScale(1000).value, 33);
}

TEST(MediaTime, SumsStayExact)
{
    const MediaTime sum = MediaTime::make(1, 3) + MediaTime::make(1, 6);
    EXPECT_EQ(sum, MediaTime::make(1, 2));
    EXPECT_EQ(MediaTime::make(1, 3) - MediaTime::make(1, 3), MediaTime::zero());
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).valid);
}
