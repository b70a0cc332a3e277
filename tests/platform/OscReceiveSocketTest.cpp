#include "platform/net/OscReceiveSocket.h"
#include "tests/platform/OscBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <set>
#include <thread>

using oscbytes::Datagram;

namespace {

// A plain UDP socket standing in for other programs and for senders.
struct RawSocket {
    RawSocket() { fd = ::socket(AF_INET, SOCK_DGRAM, 0); }
    ~RawSocket() { ::close(fd); }
    bool bind(int port, std::uint32_t address = INADDR_ANY, bool reuse = false)
    {
        int one = 1;
        if (reuse)
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(address);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    int boundPort() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void sendTo(int port, const Datagram& d)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd;
};

// A port that was free a moment ago (the kernel's choice), so parallel test
// runs do not collide.
int freePort()
{
    RawSocket probe;
    probe.bind(0, INADDR_LOOPBACK);
    return probe.boundPort();
}

// Collects messages as the message thread would: on each batch signal.
struct Collector {
    Collector() : socket([this] { onBatch(); }) {}

    void onBatch()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++batches;
        socket.takeMessages(messages);
        changed.notify_all();
    }
    bool waitFor(std::size_t count, double seconds = 5.0)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return messages.size() >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<platform::DecodedOscMessage> messages;
    int batches = 0;
    platform::OscReceiveSocket socket;
};

} // namespace

TEST(OscReceiveSocket, PortHeldByAnotherProgramIsNotShared)
{
    const int port = freePort();
    // Held the way JUCE's receiver holds it: on every interface, with reuse on.
    RawSocket other;
    ASSERT_TRUE(other.bind(port, INADDR_ANY, true));
    platform::OscReceiveSocket socket(nullptr);
    EXPECT_FALSE(socket.bind(port, true));
    EXPECT_FALSE(socket.bind(port, false));
    EXPECT_FALSE(socket.isBound());
}

TEST(OscReceiveSocket, SecondReceiverOnTheSamePortFails)
{
    const int port = freePort();
    platform::OscReceiveSocket first(nullptr), second(nullptr);
    ASSERT_TRUE(first.bind(port, true));
    EXPECT_FALSE(second.bind(port, true));
    EXPECT_FALSE(second.bind(port, false));
    first.close();
    EXPECT_TRUE(second.bind(port, false));
}

TEST(OscReceiveSocket, ReceiveBufferIsRaisedToTheSystemLimit)
{
    platform::OscReceiveSocket socket(nullptr);
    ASSERT_TRUE(socket.bind(freePort(), true));
    long rmemMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmemMax;
    // The kernel reports twice the size it was asked for.
    EXPECT_GE(socket.getReceiveBufferSize(), std::min<long>(2 * rmemMax, 1 << 20));
    EXPECT_GT(socket.getReceiveBufferSize(), 64 * 1024 * 2);
}

TEST(OscReceiveSocket, BurstArrivesWholeInOrderWithFewWakeUps)
{
    Collector collector;
    const int port = freePort();
    ASSERT_TRUE(collector.socket.bind(port, true));
    RawSocket sender;
    // Bursts of a size the kernel's receive buffer holds whatever the
    // receiver's pace: a sanitizer build on two busy cores reads slower than
    // a loop sends, and what overflows that buffer is lost before the socket
    // sees it. The bound is for such a build too.
    const int count = 20000, burst = 1000;
    for (int i = 0; i < count; ++i) {
        sender.sendTo(port, Datagram().text("/kestrava/device").text(",fisd").f32(1.0f).word(std::uint32_t(i)).text("params").word(0).word(0));
        if ((i + 1) % burst == 0) {
            ASSERT_TRUE(collector.waitFor(std::size_t(i + 1), 60.0)) << i + 1;
        }
    }
    sender.sendTo(port, Datagram().raw("garbage!"));
    sender.sendTo(port, Datagram().text("#bundle").word(0).word(1).word(12).text("/k").text(",i").word(1));
    // Read in order: once this one is here, so were the two before.
    sender.sendTo(port, Datagram().text("/kestrava/device").text(",fisd").f32(1.0f).word(std::uint32_t(count)).text("params").word(0).word(0));
    ASSERT_TRUE(collector.waitFor(std::size_t(count + 1), 60.0));
    std::lock_guard<std::mutex> guard(collector.lock);
    for (int i = 0; i < count; ++i) {
        const auto& m = collector.messages[std::size_t(i)].message;
        ASSERT_EQ(m.size(), 3);
        ASSERT_EQ(m[1].getInt32(), i);
    }
    EXPECT_LT(collector.batches, count / 10);
    EXPECT_EQ(collector.socket.takeMalformedCount(), 1u); // the bundle is dropped silently
}

TEST(OscReceiveSocket, LoopbackOnlyIsNotReachableThroughOtherInterfacesButAnyIs)
{
    // The machine's first non-loopback IPv4 address, if it has one.
    juce::IPAddress external;
    for (auto& a : juce::IPAddress::getAllAddresses(false))
        if (!a.isIPv6 && a.address[0] != 127)
            external = a;
    if (external.isNull())
        GTEST_SKIP() << "no non-loopback interface";

    for (bool loopbackOnly : {true, false}) {
        Collector collector;
        const int port = freePort();
        ASSERT_TRUE(collector.socket.bind(port, loopbackOnly));
        juce::DatagramSocket sender;
        Datagram throughExternal = Datagram().text("/k").text(",i").word(1);
        Datagram throughLoopback = Datagram().text("/k").text(",i").word(2);
        sender.write(external.toString(), port, throughExternal.bytes.data(), int(throughExternal.bytes.size()));
        // Both go through the loopback device in the order sent, so once the
        // second has arrived the first would have too, had it been let in.
        sender.write("127.0.0.1", port, throughLoopback.bytes.data(), int(throughLoopback.bytes.size()));
        const std::set<int> expected = loopbackOnly ? std::set<int>{2} : std::set<int>{1, 2};
        ASSERT_TRUE(collector.waitFor(expected.size())) << "loopbackOnly " << loopbackOnly;
        std::lock_guard<std::mutex> guard(collector.lock);
        std::set<int> heard;
        for (const auto& m : collector.messages)
            heard.insert(m.message[0].getInt32());
        EXPECT_EQ(heard, expected) << "loopbackOnly " << loopbackOnly;
    }
}

TEST(OscReceiveSocket, OnEveryInterfaceOnlyTheAllowedHostAndThisMachineAreHeard)
{
    Collector collector;
    const int port = freePort();
    ASSERT_TRUE(collector.socket.bind(port, false));
    // 127.0.0.2 is no interface address: it stands in for another computer.
    RawSocket other, here;
    ASSERT_TRUE(other.bind(0, 0x7f000002));
    other.sendTo(port, Datagram().text("/k").text(",i").word(1));
    here.sendTo(port, Datagram().text("/k").text(",i").word(2));
    ASSERT_TRUE(collector.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> guard(collector.lock);
        ASSERT_EQ(collector.messages.size(), 1u);
        EXPECT_EQ(collector.messages[0].message[0].getInt32(), 2);
    }
    EXPECT_EQ(collector.socket.takeRefusedCount(), 1u);

    collector.socket.setAllowedSenders({htonl(0x7f000002)});
    other.sendTo(port, Datagram().text("/k").text(",i").word(3));
    ASSERT_TRUE(collector.waitFor(2));
    here.sendTo(port, Datagram().text("/k").text(",i").word(4));
    EXPECT_TRUE(collector.waitFor(3));
}

TEST(OscReceiveSocket, UntakenMessagesAreBoundedAndTheRestCounted)
{
    std::atomic<int> batches{0};
    platform::OscReceiveSocket socket([&] { ++batches; }, 100);
    const int port = freePort();
    ASSERT_TRUE(socket.bind(port, true));
    RawSocket sender;
    for (int i = 0; i < 300; ++i)
        sender.sendTo(port, Datagram().text("/k").text(",i").word(std::uint32_t(i)));
    std::uint64_t overflowed = 0;
    for (int wait = 0; wait < 200 && overflowed < 200; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        overflowed += socket.takeOverflowCount();
    }
    EXPECT_EQ(overflowed, 200u);
    std::vector<platform::DecodedOscMessage> taken;
    socket.takeMessages(taken);
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_EQ(taken.front().message[0].getInt32(), 0); // the oldest are kept
    EXPECT_EQ(taken.back().message[0].getInt32(), 99);
}

// A peer that never pauses must not hold up closing or moving to another port.
TEST(OscReceiveSocket, FloodDoesNotHoldUpCloseOrRebind)
{
    for (bool rebind : {false, true}) {
        platform::OscReceiveSocket socket(nullptr, 1 << 20);
        const int port = freePort();
        ASSERT_TRUE(socket.bind(port, true));
        std::atomic<bool> flooding{true};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&] {
                RawSocket sender;
                const Datagram d = Datagram().text("/kestrava/song").text(",ffs").f32(1).f32(2).text("tempo");
                while (flooding)
                    sender.sendTo(port, d);
            });
        std::thread drain([&] {
            std::vector<platform::DecodedOscMessage> taken;
            while (flooding) {
                taken.clear();
                socket.takeMessages(taken);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        auto done = std::async(std::launch::async, [&] { return rebind ? socket.bind(freePort(), true) : (socket.close(), true); });
        const bool returned = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        flooding = false; // lets a stuck close finish so the test can report it
        for (auto& s : senders)
            s.join();
        drain.join();
        EXPECT_TRUE(returned) << "rebind " << rebind;
        EXPECT_TRUE(done.get());
        EXPECT_EQ(socket.isBound(), rebind);
    }
}
