/*
 * Checks two clock helpers: appTime, which counts seconds from the start of the process, and
 * ClockOffsetFilter, which turns a stream of offset samples into one estimate. The filter tests
 * feed samples through addSample with a window of 10 and compare the estimate it returns.
 */
#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using kestrava::foundation::appTime;
using kestrava::foundation::ClockOffsetFilter;

TEST(AppTime, CountsFromProcessStartAndIsMonotonic)
{
    const double first = appTime();
    // A test binary has run for seconds, not for the machine's uptime.
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 600.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double second = appTime();
    EXPECT_GE(second - first, 0.004);
}

TEST(ClockOffsetFilter, EstimatesFromTheLastWindowOfSamples)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        float expected;
    };
    // In the outlier row the mean is 1.4 and the deviation 1.2, so 5 lies 3.6 away, beyond 2.4,
    // and the mean of the nine ones remains. In {1, 2, 3} no sample lies that far out, so the
    // plain mean 2 comes back.
    const Case cases[] = {
        {"first sample as it is", {3.5f}, 3.5f},
        {"equal samples", std::vector<float>(10, 2.0f), 2.0f},
        {"outlier beyond two deviations dropped", {1, 1, 1, 1, 1, 1, 1, 1, 1, 5}, 1.0f},
        // The 5 falls out of the window of 10 when the eleventh sample arrives.
        {"oldest pushed out", {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1.0f},
        {"mean of samples within the threshold", {1, 2, 3}, 2.0f},
    };
    for (const auto& c : cases) {
        ClockOffsetFilter filter;
        float result = 0;
        for (float s : c.samples)
            result = filter.addSample(10, s);
        EXPECT_FLOAT_EQ(result, c.expected) << c.name;
    }
}

TEST(ClockOffsetFilter, NonFiniteOrHugeSamplesNeverPoisonTheEstimate)
{
    // Huge but finite samples would overflow the squares and sums.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, std::numeric_limits<float>::max(),
                      2e9f}) {
        SCOPED_TRACE(bad);
        ClockOffsetFilter filter;
        EXPECT_EQ(filter.addSample(10, bad), 0.0f) << "refused as the first sample";
        filter.addSample(10, 4.0f);
        EXPECT_FLOAT_EQ(filter.addSample(10, bad), 4.0f) << "previous estimate kept";
        EXPECT_FLOAT_EQ(filter.addSample(10, 4.0f), 4.0f) << "the window holds no bad sample";
    }
    ClockOffsetFilter filter;
    // The bound on a sample's magnitude lies between this 5e8 and the 2e9 refused above.
    filter.addSample(10, -5e8f);
    EXPECT_FLOAT_EQ(filter.addSample(10, -5e8f), -5e8f) << "large offsets within the bound are taken";
}
