/*
 * Tests peers that exchange OSC datagrams over local ports and log what arrives. One peer sends to
 * another's port, and the test then blocks in waitFor or waitForCount until a matching entry is in
 * the receiver's log. Only after that does it inspect received(), which also holds malformed
 * datagrams, or messages(), which leaves them out. The log persists between waits, so tests that
 * reuse a peer call clear() before looking for new traffic.
 */
#include "tests/support/OscTestPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testing_support::OscArg;
using testing_support::OscMessage;
using testing_support::OscTestPeer;
using testing_support::ReceivedOsc;
using Clock = std::chrono::steady_clock;

namespace {
// Generous: loopback delivery takes microseconds, but the machine is shared.
constexpr double arrivalTimeout = 2.0;
} // namespace

TEST(OscTestPeer, PeersExchangeEveryArgumentTypeAndKnowTheSender)
{
    OscTestPeer surface, engine;
    // Neither peer asked for a port, so each must report the real one it was given; the other side
    // needs it as a destination.
    ASSERT_NE(surface.port(), 0);
    ASSERT_NE(surface.port(), engine.port());

    const OscMessage sent{"/live/clip/info",
                          {OscArg::int32(-7), OscArg::float32(0.5f), OscArg::string("Clip 1"),
                           OscArg::bytes({1, 2, 3}), OscArg::int64(1ll << 40), OscArg::float64(0.125),
                           OscArg::boolean(true), OscArg::boolean(false), OscArg::nil()}};
    // Taken before sending, so that the arrival stamp must fall between this moment and the check
    // below. That requires the peer to stamp with the same steady clock.
    const auto before = Clock::now();
    ASSERT_TRUE(surface.send(engine.port(), sent));
    const auto got = engine.waitFor("/live/clip/info", arrivalTimeout);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->message(), sent);
    EXPECT_EQ(got->senderPort, surface.port());
    EXPECT_FALSE(got->malformed);
    EXPECT_GE(got->arrival, before);
    EXPECT_LE(got->arrival, Clock::now());

    // The reply goes back to the port the message came from.
    ASSERT_TRUE(engine.send(got->senderPort, "/reply", {OscArg::int32(1)}));
    const auto reply = surface.waitFor("/reply", arrivalTimeout);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->senderPort, engine.port());
}

TEST(OscTestPeer, BundleGivesOneEntryPerMessageInOrder)
{
    OscTestPeer device, engine;
    const std::vector<OscMessage> sent = {{"/a", {OscArg::int32(1)}}, {"/b", {OscArg::string("x")}}};
    ASSERT_TRUE(device.sendBundle(engine.port(), sent));
    // Waiting for the last message is enough, since entries are logged in bundle order and "/a"
    // must already be there.
    ASSERT_TRUE(engine.waitFor("/b", arrivalTimeout).has_value());
    const auto log = engine.received();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message(), sent[0]);
    EXPECT_EQ(log[1].message(), sent[1]);
    // Both messages came in one datagram, so they share one arrival time.
    EXPECT_EQ(log[0].arrival, log[1].arrival);
    EXPECT_EQ(log[1].senderPort, device.port());
}

TEST(OscTestPeer, MalformedDatagramIsRecordedAndLaterMessagesStillArrive)
{
    OscTestPeer device, engine;
    // The tag string announces an int32, but the datagram ends before its four bytes.
    const std::vector<uint8_t> junk = {'/', 'a', 0, 0, ',', 'i', 0, 0};
    ASSERT_TRUE(device.sendRaw(engine.port(), junk));
    ASSERT_TRUE(device.send(engine.port(), "/after"));
    // Sent second, this message marks the point where the junk must have been handled, so the log
    // can be read without a separate wait.
    ASSERT_TRUE(engine.waitFor("/after", arrivalTimeout).has_value());

    const auto log = engine.received();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].malformed);
    EXPECT_EQ(log[0].raw, junk);
    EXPECT_FALSE(log[0].error.empty());
    EXPECT_EQ(log[0].senderPort, device.port());
    EXPECT_EQ(engine.malformedCount(), 1u);
    // The broken datagram has its place in received() but must not show up as a message.
    EXPECT_EQ(engine.messages(), (std::vector<OscMessage>{{"/after", {}}}));
}

TEST(OscTestPeer, WaitForSeesEarlierEntriesUntilClearedAndTimesOut)
{
    OscTestPeer device, engine;
    ASSERT_TRUE(device.send(engine.port(), "/first"));
    ASSERT_TRUE(engine.waitFor("/first", arrivalTimeout).has_value());
    EXPECT_TRUE(engine.waitFor("/first", 0.0).has_value()) << "an earlier arrival counts";

    engine.clear();
    EXPECT_TRUE(engine.received().empty());
    const auto start = Clock::now();
    // With the old entry cleared and nothing new sent, the wait has to use its whole 50 ms.
    EXPECT_FALSE(engine.waitFor("/first", 0.05).has_value());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

    // A wait blocked before the message is sent wakes when it arrives.
    std::thread late([&] {
        // The pause gives the main thread time to enter waitFor first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device.send(engine.port(), "/late", {OscArg::int32(5)});
    });
    // The size test comes before args[0] so that a message without arguments is passed over
    // instead of being indexed out of range.
    const auto got = engine.waitFor(
        [](const ReceivedOsc& r) { return r.address == "/late" && r.args.size() == 1 && r.args[0].i == 5; },
        arrivalTimeout);
    // Joined before the check and before the peers go out of scope: the thread uses them by
    // reference, and destroying a joinable std::thread ends the program.
    late.join();
    EXPECT_TRUE(got.has_value());
}

TEST(OscTestPeer, BindsTheAskedPortWithoutSharingIt)
{
    uint16_t port = 0;
    {
        // The inner scope holds the port while the second bind is tried, then releases it so that
        // the same number can be bound below.
        OscTestPeer probe;
        port = probe.port();
        EXPECT_THROW(OscTestPeer second(port), std::runtime_error) << "a taken port must not be shared";
    }
    OscTestPeer fixed(port);
    EXPECT_EQ(fixed.port(), port);
}

TEST(OscTestPeer, PacedBatchArrivesCompleteInOrderAndNotEarly)
{
    OscTestPeer device, engine;
    std::vector<std::vector<uint8_t>> batch;
    for (int k = 0; k < 60; ++k)
        batch.push_back(testing_support::encodeMessage({"/n", {OscArg::int32(k)}}));

    const auto start = Clock::now();
    // Bursts of 10 at 1000 messages per second are 10 ms apart. Sixty messages make six bursts,
    // due at 0, 10, 20, 30, 40 and 50 ms.
    EXPECT_EQ(device.sendPaced(engine.port(), batch, 1000.0, 10), batch.size());
    // The last burst of ten is due 50 ms after the first.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

    ASSERT_TRUE(engine.waitForCount([](const ReceivedOsc& r) { return r.address == "/n"; }, batch.size(),
                                    arrivalTimeout));
    const auto got = engine.messages();
    ASSERT_EQ(got.size(), batch.size());
    // Each message carries its index, so a swapped, lost or repeated datagram shows up as a wrong
    // value.
    for (int k = 0; k < int(got.size()); ++k)
        EXPECT_EQ(got[size_t(k)].args.at(0).i, k);

    // Without this the 60 entries already logged would satisfy the next count at once.
    engine.clear();
    // A rate of 0 turns pacing off, and the whole batch must still be reported as sent.
    EXPECT_EQ(device.sendPaced(engine.port(), batch, 0.0), batch.size()) << "unpaced";
    EXPECT_TRUE(engine.waitForCount([](const ReceivedOsc&) { return true; }, batch.size(), arrivalTimeout));
}
