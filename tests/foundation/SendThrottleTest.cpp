#include "foundation/SendThrottle.h"

#include <gtest/gtest.h>

using kestrava::foundation::QueueLimMessage;
using kestrava::foundation::SendThrottle;

namespace {

// A throttle on a clock the test sets, recording what the flush sends.
struct ThrottleFixture : ::testing::Test {
    bool send(const std::string& key, int value)
    {
        return throttle.admit(key, juce::OSCMessage("/k/response", value), false, clock);
    }
    std::vector<int> flush()
    {
        std::vector<int> sent;
        throttle.flush(clock, [&](const QueueLimMessage& held) { sent.push_back(held.message[0].getInt32()); });
        return sent;
    }

    double now = 0.0; // the clock starts with the process: a first send at 0 must pass
    std::function<double()> clock = [this] { return now; };
    SendThrottle throttle;
};

} // namespace

TEST_F(ThrottleFixture, FiveWithinTheIntervalGiveTheFirstAtOnceAndTheLastOnFlush)
{
    // Also after days of uptime, where a float time stamp steps by 0.125 s.
    for (double start : {0.0, 1100000.0}) {
        SCOPED_TRACE(start);
        now = start;
        throttle = SendThrottle();
        EXPECT_TRUE(send("a", 1));
        for (int v = 2; v <= 5; ++v) {
            now += 0.02;
            EXPECT_FALSE(send("a", v));
        }
        EXPECT_TRUE(flush().empty()); // the fifth has not waited 0.1 s yet
        now += 0.09;
        EXPECT_TRUE(flush().empty());
        now += 0.02;
        EXPECT_EQ(flush(), std::vector<int>{5});
        EXPECT_TRUE(flush().empty());
    }
}

TEST_F(ThrottleFixture, DirectSendDropsTheOlderHeldMessage)
{
    now = 10.0;
    EXPECT_TRUE(send("a", 1));
    now = 10.05;
    EXPECT_FALSE(send("a", 2));
    now = 10.11;
    EXPECT_TRUE(send("a", 3)); // goes out itself: 2 must never follow it
    now = 11.0;
    EXPECT_TRUE(flush().empty());
}

TEST_F(ThrottleFixture, FlushIsNotADirectSend)
{
    now = 10.0;
    EXPECT_TRUE(send("a", 1));
    now = 10.05;
    EXPECT_FALSE(send("a", 2));
    now = 10.16;
    EXPECT_EQ(flush(), std::vector<int>{2});
    now = 10.17; // 0.01 s after the flush, 0.17 s after the last direct send
    EXPECT_TRUE(send("a", 3));
}

TEST_F(ThrottleFixture, KeysDoNotHoldEachOtherBack)
{
    now = 10.0;
    EXPECT_TRUE(send("/k/response1connectionstatus", 1));
    EXPECT_TRUE(send("/k/response2connectionstatus", 2));
    EXPECT_FALSE(send("/k/response1connectionstatus", 3));
}

TEST_F(ThrottleFixture, ClearDropsHeldMessagesButKeepsTheLastDirectSend)
{
    now = 10.0;
    EXPECT_TRUE(send("a", 1));
    now = 10.05;
    EXPECT_FALSE(send("a", 2));
    throttle.clear();
    now = 10.08;
    EXPECT_FALSE(send("a", 3)); // still within 0.1 s of the direct send
    now = 10.2;
    EXPECT_EQ(flush(), std::vector<int>{3});
}

// Throttled responses are keyed by device id: a set that keeps replacing its
// devices must not leave a key behind for every id it ever named.
TEST_F(ThrottleFixture, KeysOfDevicesLongGoneAreForgotten)
{
    now = 10.0;
    for (int id = 0; id < 10000; ++id) {
        EXPECT_TRUE(send("/k/response" + std::to_string(id) + "fps", id));
        now += 0.01;
        flush();
    }
    EXPECT_LE(throttle.lastSendTimes.size(), 11u);
    // Forgetting changes nothing: a key within its interval still holds back.
    EXPECT_FALSE(send("/k/response9999fps", 1));
}
