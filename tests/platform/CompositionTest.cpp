#include "platform/media/Composition.h"

#include <gtest/gtest.h>

using platform::Composition;
using platform::MediaTime;
using platform::SourceTrack;
using platform::TimeRange;

namespace {

MediaTime ms(int64_t v) { return MediaTime::make(v, 1000); }
TimeRange range(int64_t startMs, int64_t durationMs) { return {ms(startMs), ms(durationMs)}; }

std::shared_ptr<const SourceTrack> source(const std::string& path, int64_t durationMs)
{
    return std::make_shared<SourceTrack>(SourceTrack{path, -1, ms(durationMs)});
}

// What the composition shows at `t`: the source's path and time, or "gap".
std::string shown(const Composition& c, int64_t tMs)
{
    MediaTime at;
    const auto* s = c.segmentAt(ms(tMs), &at);
    if (!s)
        return "gap";
    return s->source->path + "@" + std::to_string(at.convertScale(1000).value);
}

// A looping clip as the session player lays it out: the intro up to the loop
// end, then the loop a thousand times.
TEST(Composition, ThousandLoopRepetitionsLookUpExactly)
{
    Composition c;
    const auto movie = source("a", 10000);
    ASSERT_TRUE(c.insertTimeRange(range(1000, 3000), movie, ms(0))); // [1 s, 4 s)
    MediaTime at = ms(3000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(c.insertTimeRange(range(2000, 2000), movie, at)); // loop [2 s, 4 s)
        at = at + ms(2000);
    }
    EXPECT_EQ(c.segments().size(), 1001u);
    EXPECT_EQ(c.duration(), ms(3000 + 1000 * 2000));
    EXPECT_EQ(shown(c, 0), "a@1000");
    EXPECT_EQ(shown(c, 2999), "a@3999");
    EXPECT_EQ(shown(c, 3000), "a@2000");
    EXPECT_EQ(shown(c, 3000 + 500 * 2000 + 1234), "a@3234");
    EXPECT_EQ(shown(c, 3000 + 1000 * 2000), "gap");
}

TEST(Composition, InsertingMovesLaterContentAndPastTheEndLeavesAGap)
{
    Composition c;
    const auto a = source("a", 10000), b = source("b", 5000);
    ASSERT_TRUE(c.insertTimeRange(range(0, 4000), a, ms(0)));
    ASSERT_TRUE(c.insertTimeRange(range(0, 1000), b, ms(6000))); // gap [4 s, 6 s)
    ASSERT_TRUE(c.insertTimeRange(range(3000, 500), b, ms(1000))); // splits a at 1 s
    EXPECT_EQ(c.duration(), ms(7500));
    const std::pair<int64_t, const char*> expected[] = {
        {0, "a@0"}, {999, "a@999"}, {1000, "b@3000"}, {1499, "b@3499"}, {1500, "a@1000"},
        {4499, "a@3999"}, {4500, "gap"}, {6499, "gap"}, {6500, "b@0"}, {7499, "b@999"}, {7500, "gap"}, {-1, "gap"},
    };
    for (const auto& [t, what] : expected)
        EXPECT_EQ(shown(c, t), what) << t;
}

TEST(Composition, ScalingStretchesTheRangeAndMovesTheRest)
{
    Composition c;
    const auto a = source("a", 10000);
    ASSERT_TRUE(c.insertTimeRange(range(0, 1000), a, ms(0)));
    ASSERT_TRUE(c.insertTimeRange(range(5000, 2000), a, ms(1000)));
    ASSERT_TRUE(c.insertTimeRange(range(9000, 1000), a, ms(3000)));
    ASSERT_TRUE(c.scaleTimeRange(range(1000, 2000), ms(4000))); // half speed
    EXPECT_EQ(c.duration(), ms(6000));
    EXPECT_EQ(shown(c, 500), "a@500");
    EXPECT_EQ(shown(c, 1000), "a@5000");
    EXPECT_EQ(shown(c, 3000), "a@6000");
    EXPECT_EQ(shown(c, 4998), "a@6999");
    EXPECT_EQ(shown(c, 5000), "a@9000");
    // A range that starts inside one segment and ends inside another.
    ASSERT_TRUE(c.scaleTimeRange(range(500, 1000), ms(250)));
    EXPECT_EQ(c.duration(), ms(5250));
    // [500, 1500) held a@[500, 1000) and a@[5000, 5250) at half speed; a
    // quarter of its length remains.
    EXPECT_EQ(shown(c, 250), "a@250");
    EXPECT_EQ(shown(c, 500), "a@500");
    EXPECT_EQ(shown(c, 624), "a@996");
    EXPECT_EQ(shown(c, 625), "a@5000");
    EXPECT_EQ(shown(c, 750), "a@5250");
    EXPECT_EQ(shown(c, 4250), "a@9000");
}

// A stretched range whose source starts at time zero (timescale 1) still
// maps to fine source times.
TEST(Composition, StretchedFromZeroKeepsFineTimes)
{
    Composition c;
    ASSERT_TRUE(c.insertTimeRange({MediaTime::zero(), MediaTime::make(2, 24)}, source("a", 1000), MediaTime::make(1, 1)));
    ASSERT_TRUE(c.scaleTimeRange({MediaTime::make(1, 1), MediaTime::make(2, 24)}, MediaTime::make(4, 24)));
    MediaTime at;
    ASSERT_TRUE(c.segmentAt(MediaTime::make(1, 1) + MediaTime::make(5, 48), &at));
    EXPECT_NEAR(at.seconds(), 2.5 / 48.0, 1e-6);
}

TEST(Composition, RefusesRangesItCannotTake)
{
    Composition c;
    const auto a = source("a", 2000);
    ASSERT_TRUE(c.insertTimeRange(range(0, 2000), a, ms(0)));
    const struct {
        TimeRange range;
        MediaTime at;
    } refused[] = {
        {range(1500, 1000), ms(0)},          // beyond the source's end
        {range(-10, 100), ms(0)},            // before its start
        {range(0, 0), ms(0)},                // empty
        {range(0, 100), ms(-1)},             // before the composition
        {{MediaTime::invalid(), ms(1)}, ms(0)},
    };
    for (const auto& r : refused) {
        std::string error;
        EXPECT_FALSE(c.insertTimeRange(r.range, a, r.at, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(c.insertTimeRange(range(0, 100), nullptr, ms(0)));
    EXPECT_FALSE(c.scaleTimeRange(range(1000, 2000), ms(10)));
    EXPECT_EQ(c.segments().size(), 1u);
    EXPECT_EQ(c.duration(), ms(2000));
}

} // namespace
