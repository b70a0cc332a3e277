// The link over real UDP on 127.0.0.1: OscTestPeers play the control surface
// and the two device ports; the test moves the link's clock.
#include "tests/foundation/LinkTestSupport.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace kestrava::foundation;
using namespace linktest;
using testing_support::ReceivedOsc;

namespace {

constexpr double arrival = 2.0; // generous: the machine is shared

// Fixture for the link tests. The surface peer talks to the link over UDP, frame() lets the link
// do its work, and now is the clock the link reads, so intervals of seconds pass without waiting.
// Status changes told to the listener are kept in statuses in the order they came.
class ConnectionTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        link().addStatusListener([this](ConnectionStatus s) { statuses.push_back(s); });
    }

    void fromSurface(const std::string& address, std::vector<OscArg> args = {})
    {
        // A failed ASSERT leaves only this helper, so the test that called it goes on after a send
        // that failed.
        ASSERT_TRUE(surface.send(uint16_t(port()), address, std::move(args)));
    }
    void surfaceSays(std::vector<OscArg> args) { fromSurface("/kestrava/controlsurface", std::move(args)); }

    static auto addressIs(const std::string& address)
    {
        return [address](const ReceivedOsc& r) { return r.address == address; };
    }
    // Counts what has arrived so far. For an exact count call sentSoFarHasArrived first, or a
    // datagram still on its way is missed.
    size_t countOf(OscTestPeer& peer, const std::string& address)
    {
        size_t n = 0;
        for (const auto& m : peer.messages())
            n += m.address == address;
        return n;
    }
    // Frames with the clock moved by `step` each, `count` times.
    void framesFor(int count, double step)
    {
        for (int n = 0; n < count; ++n) {
            // The clock moves before the frame, so the first frame already sees now + step.
            now += step;
            frame();
        }
    }

    // The surface announces `version` and the link reaches its refresh request.
    void announce(const std::string& version)
    {
        surfaceSays({s("version"), s(version)});
        ASSERT_TRUE(framesUntil([&] { return link().isAlive(); }));
    }

    std::vector<ConnectionStatus> statuses;
};

} // namespace

TEST_F(ConnectionTest, RegistersOnceASecondWithTheBoundPort)
{
    ASSERT_GE(port(), config.receivePortBase);
    frame(); // the first frame registers at once
    // Nine steps of 0.1 s reach 0.9 s, and three of 0.05 s reach 1.05 s. The first frame registers
    // and one frame at about 1 s does so again, which makes two registrations in thirteen frames.
    framesFor(9, 0.1);
    framesFor(3, 0.05);
    ASSERT_TRUE(surface.waitForCount(addressIs("/kestrava/register"), 2, arrival));
    // waitForCount is content with two. Waiting for the rest lets a surplus third registration
    // arrive as well, so the exact count below can catch it.
    sentSoFarHasArrived();
    const auto registers = surface.messages();
    ASSERT_EQ(countOf(surface, "/kestrava/register"), 2u);
    EXPECT_EQ(registers[0].args.at(0).i, port());
}

TEST_F(ConnectionTest, TakesTheFirstPortThatIsReallyFree)
{
    // A second Lumaweave with the same base moves on to the next port.
    Connection second(config);
    EXPECT_EQ(second.getBoundPort(), port() + 1);

    // Any program holding the base port does too.
    OscTestPeer holder;
    LinkConfig other = config;
    other.receivePortBase = holder.port();
    Connection third(other);
    // Greater, not exactly one more, because another program may hold the port after the holder's.
    EXPECT_GT(third.getBoundPort(), int(holder.port()));
}

TEST_F(ConnectionTest, NoFreePortAmongTheTenIsAnErrorAndRegistrationCarriesMinusOne)
{
    // Ten consecutive ports held by "other programs"; parallel tests may
    // hold one of a run, so a few runs are tried.
    std::vector<std::unique_ptr<OscTestPeer>> holders;
    int base = 0;
    for (int attempt = 0; attempt < 10 && holders.size() < 10; ++attempt) {
        holders.clear();
        base = freePortBase();
        // A peer that cannot take its port throws, which ends this run with fewer than ten
        // holders. The next attempt drops them and starts from a new base.
        try {
            for (int p = base; p < base + 10; ++p)
                holders.push_back(std::make_unique<OscTestPeer>(uint16_t(p)));
        } catch (const std::exception&) {
        }
    }
    if (holders.size() < 10)
        GTEST_SKIP() << "no ten consecutive free ports";
    LinkConfig crowded = config;
    crowded.receivePortBase = base;
    Connection blocked(crowded);
    EXPECT_EQ(blocked.getBoundPort(), -1);
    EXPECT_TRUE(consoleSays("Unable to find free UDP port on this PC between " + std::to_string(base) + " and "
                            + std::to_string(base + 10) + ". Are they all in use?"));
    // This link is not the engine's, so its update is called by hand. Registration goes out even
    // though no receive port was bound.
    blocked.update(&listener);
    auto reg = surface.waitFor([](const ReceivedOsc& r) { return r.address == "/kestrava/register" && r.args.at(0).i == -1; }, arrival);
    EXPECT_TRUE(reg.has_value());
}

TEST_F(ConnectionTest, HandshakeRefreshesASetIntoANewStateSwappedAfterTheReset)
{
    // Kept for the whole test, since identity shows when the new set takes over: state() has to
    // remain this object until the reset.
    const auto oldState = state();
    frame(); // the first evaluation: not heard yet
    announce("2.2.3");
    EXPECT_EQ(countOf(surface, "/kestrava/refresh"), 0u);
    framesFor(1, 0.05); // the refresh waits out 0.1 s of debounce
    sentSoFarHasArrived();
    EXPECT_EQ(countOf(surface, "/kestrava/refresh"), 0u);
    // 0.05 + 0.06 = 0.11 s on the clock, just past the debounce.
    framesFor(1, 0.06);
    auto refresh = surface.waitFor("/kestrava/refresh", arrival);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_EQ(refresh->args.at(0).i, 1);
    EXPECT_EQ(link().getStatus(), Connecting);
    EXPECT_TRUE(link().isRefreshing());

    // The surface replays a small set; arguments of other types are skipped.
    const float t = 1.0f, b = 0.0f;
    // In the song, track, chain and clip messages two floats come first, then the object's id (the
    // song has none), the field name and its values. Parents come before children: the song names
    // track 1, track 1 names slot 40 and slot 40 names clip 70, so an id is known before a message
    // addresses it.
    fromSurface("/kestrava/song", {f(t), f(b), s("tracks"), i(1), i(2)});
    fromSurface("/kestrava/song", {f(t), f(b), s("master_track"), i(3)});
    fromSurface("/kestrava/song", {f(t), f(b), s("tempo"), f(128.0f), f(0.5f)});
    fromSurface("/kestrava/song", {f(t), f(b), s("is_playing"), i(1), f(0.5f)});
    fromSurface("/kestrava/track", {f(t), f(b), i(1), s("name"), OscArg::float64(1.0), s("Video")});
    fromSurface("/kestrava/track", {f(t), f(b), i(1), s("volume"), f(0.85f)});
    fromSurface("/kestrava/track", {f(t), f(b), i(1), s("output_routing_type"), i(3), i(0)});
    fromSurface("/kestrava/track", {f(t), f(b), i(1), s("clip_slots"), i(40), i(41)});
    fromSurface("/kestrava/track", {f(t), f(b), i(2), s("arrangement_clips"), i(60)});
    // The chain is addressed by its track's id: devices 50 and 51 end up in the deviceChain of
    // track 1.
    fromSurface("/kestrava/chain", {f(t), f(b), i(1), s("devices"), i(50), i(51)});
    fromSurface("/kestrava/native_device", {f(t), f(b), i(50), s("is_active"), i(1)});
    fromSurface("/kestrava/native_device", {f(t), f(b), i(51), s("role"), s("status")});
    fromSurface("/kestrava/device", {f(2.0f), f(b), i(50), s("class"), s("Blur")});
    fromSurface("/kestrava/device", {f(2.0f), f(b), i(50), s("role"), s("effect")});
    // One float stands before the id here instead of two. After the field name come a parameter's
    // name and its value, amount = 0.25.
    fromSurface("/kestrava/device", {f(b), i(50), s("params"), s("amount"), f(0.25f)});
    // The two numbers are read together: 64 and 90 make one pending note with number 64, not two
    // notes.
    fromSurface("/kestrava/device", {f(2.0f), f(4.0f), i(50), s("notes"), i(64), i(90)});
    fromSurface("/kestrava/clip_slot", {f(t), f(b), i(40), s("clip"), i(70)});
    fromSurface("/kestrava/clip", {f(t), f(b), i(70), s("file_path"), s("/media/loop.mov")});
    fromSurface("/kestrava/clip", {f(t), f(b), i(70), s("loop_end"), f(8.0f)});
    fromSurface("/kestrava/clip", {f(t), f(b), i(60), s("warping"), i(1)});
    fromSurface("/kestrava/clip", {f(t), f(b), i(60), s("warp_markers"), f(0.0f), f(0.0f), f(1.0f), f(2.0f)});
    // Listener callbacks already run during the replay, so trackNames shows that messages are
    // being handled although state() still returns the old set.
    ASSERT_TRUE(framesUntil([&] { return listener.trackNames == 1; }));
    ASSERT_TRUE(framesUntil([&] { return link().isRefreshing() && state() == oldState && link().isAlive(); }, 0.2));
    runFor(0.1);
    frame();
    EXPECT_TRUE(state()->tracks.empty()); // the engine still draws the old set

    surfaceSays({s("refreshdone")});
    ASSERT_TRUE(framesUntil([&] { return listener.resets == 1; }));
    EXPECT_EQ(listener.stateAtReset, oldState); // told before the swap
    ASSERT_NE(state(), oldState);
    EXPECT_FALSE(link().isRefreshing());

    auto& set = *state();
    // Tracks and devices keep the order of the list that named them: track 1 is tracks[0] and
    // device 50 is devices[0].
    ASSERT_EQ(set.tracks.size(), 2u);
    const auto& track = *set.tracks[0];
    EXPECT_EQ(track.name, "Video");
    EXPECT_EQ(track.getVolume(), 0.85f);
    EXPECT_EQ(track.outputRoutingTarget, 3);
    EXPECT_EQ(track.outputRoutingType, 0);
    ASSERT_EQ(track.clipSlots.size(), 2u);
    ASSERT_NE(track.clipSlots[0]->clip, nullptr);
    EXPECT_EQ(track.clipSlots[0]->clip->filePath, "/media/loop.mov");
    EXPECT_EQ(track.clipSlots[0]->clip->getLoopEnd(), 8.0f);
    ASSERT_EQ(set.tracks[1]->arrangementClips.size(), 1u);
    EXPECT_NE(set.tracks[1]->arrangementClips[0]->getWarpMarkers(), nullptr);
    ASSERT_NE(set.masterTrack, nullptr);
    EXPECT_EQ(set.getTempo(), 128.0f);
    EXPECT_TRUE(set.playing);
    ASSERT_EQ(track.deviceChain->devices.size(), 2u);
    const auto& blur = *track.deviceChain->devices[0];
    EXPECT_EQ(blur.deviceClass, "Blur");
    EXPECT_EQ(blur.role, live::DeviceRole::Effect);
    ASSERT_EQ(blur.params.size(), 1u);
    EXPECT_EQ(blur.params[0]->getFloat(0, 0.0f), 0.25f);
    ASSERT_EQ(blur.pendingNotes().size(), 1u);
    EXPECT_EQ(blur.pendingNotes()[0]->noteNumber, 64);
    EXPECT_EQ(set.arbiterId, 50);
    EXPECT_EQ(track.deviceChain->devices[1]->role, live::DeviceRole::Status);

    // The next evaluation reports Connected, announced once for this host.
    framesFor(1, 1.1);
    EXPECT_EQ(link().getStatus(), Connected);
    EXPECT_EQ(statuses, (std::vector<ConnectionStatus>{NoResponse, Connecting, Connected})); // silent until "version"
    EXPECT_TRUE(consoleSays("Now connected to Live on this PC"));
    EXPECT_EQ(countOf(surface, "/kestrava/refresh"), 1u);
    // The status device of the new state hears the status.
    EXPECT_TRUE(deviceA.waitFor([](const ReceivedOsc& r) {
        return r.address == "/kestrava/response" && r.args.size() == 3 && r.args[0].i == 51
               && r.args[1].s == "connectionstatus" && r.args[2].i == Connected;
    }, arrival).has_value());
}

TEST_F(ConnectionTest, RefreshDoneWithoutARefreshChangesNothing)
{
    const auto before = state();
    surfaceSays({s("refreshdone")});
    // Nothing is supposed to change, so there is no condition to wait for. The datagram gets 0.1 s
    // to arrive and then three frames to be handled.
    runFor(0.1);
    framesFor(3, 0.01);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(listener.resets, 0);
}

// Measured on the application clock also after days of uptime, where a float
// time stamp would step by 0.125 s.
TEST_F(ConnectionTest, RefreshDebounceHoldsAfterDaysOfUptime)
{
    // As a float, 1100000.06 becomes 1100000.0, and 0.05 s later 1100000.11 becomes 1100000.125.
    // The difference of 0.125 would exceed the debounce of 0.1 s, and the refresh would start too
    // early.
    for (double start : {100.06, 1100000.06}) {
        SCOPED_TRACE(start);
        now = start;
        // The first pass ends with a refresh under way. Setting the host, even to the same
        // address, clears it, so the second pass starts without one.
        link().setHost("127.0.0.1");
        // Handed straight to the link instead of through a socket, so the test decides exactly
        // which frame handles the message.
        link().oscMessageReceived(juce::OSCMessage("/kestrava/controlsurface", juce::String("version"), juce::String("2.2.3")));
        link().oscMessageReceived(juce::OSCMessage("/kestrava/controlsurface", juce::String("registered")));
        frame();
        framesFor(1, 0.05);
        EXPECT_FALSE(link().isRefreshing()) << "0.05 s into the debounce";
        framesFor(1, 0.06);
        EXPECT_TRUE(link().isRefreshing());
    }
}

// A "refreshdone" that no longer belongs to the refresh under way must not
// swap in a set: neither the new, still empty one nor one from the old host.
TEST_F(ConnectionTest, StaleRefreshDoneSwapsNothingIn)
{
    const juce::OSCMessage refreshDone("/kestrava/controlsurface", juce::String("refreshdone"));
    const struct {
        const char* name;
        std::function<void()> interfere;
    } cases[] = {
        {"a device asks for a new refresh whose debounce ends in the same frame",
         [&] {
             // The request from device 7 starts a new debounce in the first frame. After 0.11 s
             // the next frame finds both the debounce over and the old refreshdone waiting. If
             // that message counted for the new refresh, it would swap in a set that nothing has
             // filled yet.
             link().oscMessageReceived(juce::OSCMessage("/kestrava/device", 4.0f, juce::int32(7), juce::String("refreshneeded")));
             frame();
             now += 0.11;
             link().oscMessageReceived(refreshDone);
             frame();
         }},
        {"the host changes after the refresh was done",
         [&] {
             link().oscMessageReceived(refreshDone);
             // This frame handles the refreshdone but must not swap yet, because state() is
             // compared with what it was before. The host change that follows then has to discard
             // the finished set.
             frame();
             link().setHost("127.0.0.1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link().oscMessageReceived(juce::OSCMessage("/kestrava/controlsurface", juce::String("version"), juce::String("2.2.3")));
        link().oscMessageReceived(juce::OSCMessage("/kestrava/controlsurface", juce::String("registered")));
        frame();
        framesFor(2, 0.11);
        ASSERT_TRUE(link().isRefreshing());
        link().oscMessageReceived(juce::OSCMessage("/kestrava/song", 1.0f, 0.0f, juce::String("tracks"), juce::int32(1)));
        frame();
        const auto before = state();
        const int resets = listener.resets;

        c.interfere();
        // Two further frames give a swap that was wrongly kept pending the chance to happen before
        // the comparison.
        framesFor(2, 0.01);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(listener.resets, resets);
    }
}

TEST_F(ConnectionTest, StatusGoesToEveryStatusDeviceAndAsConnectionStatusSix)
{
    link().oscMessageReceived(juce::OSCMessage("/kestrava/device", 0.0f, juce::int32(42), juce::String("role"),
                                               juce::String("status")));
    link().oscMessageReceived(juce::OSCMessage("/kestrava/device", 0.0f, juce::int32(43), juce::String("role"),
                                               juce::String("effect")));
    frame(); // first evaluation: never heard
    EXPECT_EQ(link().getStatus(), NoResponse);
    framesFor(1, 1.1); // the same status again: broadcast, no listener call
    EXPECT_EQ(statuses, std::vector<ConnectionStatus>{NoResponse});

    sentSoFarHasArrived();
    for (OscTestPeer* device : {&deviceA, &deviceB}) {
        // The status was evaluated at the first frame and again 1.1 s later, so each port gets at
        // least two broadcasts although the listener was told once.
        ASSERT_GE(countOf(*device, "/kestrava/connectionstatus"), 2u);
        ASSERT_GE(countOf(*device, "/kestrava/response"), 2u);
        for (const auto& m : device->messages()) {
            if (m.address == "/kestrava/connectionstatus") {
                EXPECT_EQ(m.args.at(0).i, 6);
            } else if (m.address == "/kestrava/response") {
                EXPECT_EQ(m.args.at(0).i, 42); // only the status device
                EXPECT_EQ(m.args.at(1).s, "connectionstatus");
                EXPECT_EQ(m.args.at(2).i, NoResponse);
            }
        }
    }
}

TEST_F(ConnectionTest, VersionsThatDifferWarnAndRequestNoRefresh)
{
    struct Case {
        const char* version;
        ConnectionStatus status;
    };
    // With 2.2.3 accepted elsewhere in these tests, the rows mark the edges: 2.2.2 and 3.0.0 are
    // mismatches, while 2.3.0 is accepted. 0.0.0 counts as no response even though the link is
    // alive.
    const Case cases[] = {{"3.0.0", Mismatch}, {"2.2.2", Mismatch}, {"2.3.0", Connected}, {"0.0.0", NoResponse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        announce(c.version);
        // 1.2 s in all, past both the refresh debounce and the next status evaluation, so a
        // refresh requested for a refused version would have gone out by now.
        framesFor(4, 0.3);
        // An accepted version stays at Connecting here because its refresh is still under way. It
        // becomes Connected after the refreshdone sent below.
        EXPECT_EQ(link().getStatus(), c.status == Connected ? Connecting : c.status);
        if (c.status == Connected) {
            surfaceSays({s("refreshdone")});
            ASSERT_TRUE(framesUntil([&] { return !link().isRefreshing(); }));
            framesFor(1, 1.1);
            EXPECT_EQ(link().getStatus(), Connected);
        }
        // Ends the contact before the next row. Otherwise announce, which waits for isAlive, could
        // return at once on the liveness left over from this version.
        surfaceSays({s("shutdown")});
        ASSERT_TRUE(framesUntil([&] { return !link().isAlive(); }));
        link().requestRefreshLater(); // as "registered" would
    }
    EXPECT_TRUE(consoleSays("Connecting Control Surface does not match Lumaweave version"));
    sentSoFarHasArrived();
    EXPECT_EQ(countOf(surface, "/kestrava/refresh"), 1u); // only for 2.3.0
}

TEST_F(ConnectionTest, LivenessEndsFifteenSecondsAfterTheLastVersion)
{
    announce("2.2.3");
    const double heard = now;
    now = heard + 14.9;
    // isAlive reads the clock itself and needs no frame. The limit is exclusive: alive at 14.9 s,
    // no longer at 15.0 s. The status is checked after a frame has evaluated it.
    EXPECT_TRUE(link().isAlive());
    now = heard + 15.0;
    EXPECT_FALSE(link().isAlive());
    frame();
    EXPECT_EQ(link().getStatus(), NoResponse);

    announce("2.2.3");
    surfaceSays({s("shutdown")});
    ASSERT_TRUE(framesUntil([&] { return listener.shutdowns == 1; }));
    EXPECT_FALSE(link().isAlive()); // at once
}

TEST_F(ConnectionTest, ThrottledResponsesReachBothDevicePorts)
{
    frame();
    deviceA.clear();
    deviceB.clear();
    now += 1.0;
    // The value 1 goes out at once. The values 2, 3 and 4 are each replaced by a newer one within
    // 0.02 s, before they can go out, so the ports see just 1 and 5.
    for (int n = 1; n <= 5; ++n) {
        link().sendResponse(9, "fps", float(n), true);
        now += 0.02;
    }
    link().flushPending(); // the fifth has waited 0.02 s
    now += 0.1;
    link().flushPending();
    sentSoFarHasArrived();
    for (OscTestPeer* device : {&deviceA, &deviceB}) {
        std::vector<float> values;
        for (const auto& m : device->messages())
            if (m.address == "/kestrava/response")
                values.push_back(m.args.at(2).f);
        EXPECT_EQ(values, (std::vector<float>{1.0f, 5.0f}));
    }
}

TEST_F(ConnectionTest, NewHostHearsNothingOfTheOldOneAndThePortStays)
{
    // Read now, because the last check runs after engine.reset(), when there is no link left to
    // ask.
    const int bound = port();
    frame();
    link().setHost("192.0.2.1"); // networking on: a host that is not this machine
    auto shutdown = surface.waitFor("/kestrava/shutdown", arrival);
    ASSERT_TRUE(shutdown.has_value());
    EXPECT_EQ(shutdown->args.at(0).i, bound);
    EXPECT_EQ(port(), bound);
    EXPECT_EQ(link().getStatus(), NotConnected);

    // Still reachable from this machine while listening on every interface.
    surfaceSays({s("version"), s("2.2.3")});
    EXPECT_TRUE(framesUntil([&] { return link().isAlive(); }));

    link().setHost("127.0.0.1");
    EXPECT_EQ(port(), bound);
    // Without this the wait below could be met by the shutdown already received when the host
    // changed.
    surface.clear();
    engine.reset(); // the link goes: "/shutdown" with its port
    shutdown = surface.waitFor("/kestrava/shutdown", arrival);
    ASSERT_TRUE(shutdown.has_value());
    EXPECT_EQ(shutdown->args.at(0).i, bound);
}

namespace {

// The local addresses of this process's UDP sockets, as /proc shows them
// ("0100007F" is 127.0.0.1, "00000000" every interface).
std::vector<std::string> udpLocalAddresses()
{
    // The kernel's UDP table also lists sockets of other processes. The inode numbers behind this
    // process's own descriptors are collected first and then used to pick its rows.
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        // The link target of a socket reads like "socket:[12345]". The prefix has 8 characters,
        // and prefix and closing bracket together have 9, so 14 - 9 = 5 digits are taken from
        // position 8.
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> addresses;
    std::ifstream table("/proc/self/net/udp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Fields are split at blanks. The two queue sizes are joined by a colon and count as one
        // field, as do the two timer parts, so the inode is the tenth.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The local column holds address and port in hexadecimal: "0100007F:1F90" is cut at the
        // colon to "0100007F".
        if (inodes.count(inode) != 0)
            addresses.push_back(local.substr(0, local.find(':')));
    }
    return addresses;
}

} // namespace

// While Live is on this machine nothing of the link listens on the network,
// the sending sockets included; a host elsewhere needs every interface.
TEST_F(ConnectionTest, SocketsListenOnlyOnLoopbackWhileLiveIsLocal)
{
    frame();
    const auto local = udpLocalAddresses();
    ASSERT_GE(local.size(), 4u); // receiver, three senders (and the test's peers)
    for (const auto& address : local)
        EXPECT_EQ(address, "0100007F");

    // No frame runs before the sockets are listed, so setHost itself has to bind them anew. The
    // test's own peers stay on loopback, hence a count of at least four rather than all.
    link().setHost("192.0.2.1");
    const auto remote = udpLocalAddresses();
    EXPECT_GE(std::count(remote.begin(), remote.end(), "00000000"), 4);

    link().setHost("127.0.0.1");
    for (const auto& address : udpLocalAddresses())
        EXPECT_EQ(address, "0100007F");
    // Still sending.
    surface.clear();
    engine.reset();
    EXPECT_TRUE(surface.waitFor("/kestrava/shutdown", arrival).has_value());
}

TEST_F(ConnectionTest, EachNewHostIsAnnouncedOnceConnected)
{
    const auto connect = [&] {
        announce("2.2.3");
        // 0.22 s let the debounce run out, so the refreshdone that follows meets a refresh under
        // way. Without one it would change nothing.
        framesFor(2, 0.11);
        surfaceSays({s("refreshdone")});
        ASSERT_TRUE(framesUntil([&] { return !link().isRefreshing(); }));
        framesFor(1, 1.1);
        ASSERT_EQ(link().getStatus(), Connected);
    };
    // Drops the connection without changing the host, then asks for a refresh so that the next
    // connect has one to complete.
    const auto lose = [&] {
        surfaceSays({s("shutdown")});
        ASSERT_TRUE(framesUntil([&] { return !link().isAlive(); }));
        framesFor(1, 1.1);
        link().requestRefreshLater();
    };
    connect();
    lose();
    connect(); // the same host again: no second announcement
    link().setHost("127.0.0.2");
    connect();
    runFor(0.2);
    std::vector<std::string> announcements;
    for (const auto& line : console)
        if (line.rfind("Now connected", 0) == 0)
            announcements.push_back(line);
    EXPECT_EQ(announcements, (std::vector<std::string>{"Now connected to Live on this PC",
                                                       "Now connected to Live on another PC at 127.0.0.2"}));
}

TEST_F(ConnectionTest, HostThatCannotBeResolvedIsSaidOnceAndNothingIsSent)
{
    frame();
    ASSERT_TRUE(surface.waitFor("/kestrava/register", arrival).has_value());
    link().setHost(""); // networking on without an address
    EXPECT_TRUE(consoleSays("Unable to find the computer \"\" on the network. Nothing is sent to Live."));
    surface.clear();
    // Each step is longer than the one second between registrations, so a link that still sent
    // would register in these frames.
    framesFor(3, 1.1);
    runFor(0.1);
    EXPECT_EQ(countOf(surface, "/kestrava/register"), 0u);
}

TEST_F(ConnectionTest, KeyedMessagesToTheSurfaceAreThrottledToo)
{
    frame();
    surface.clear();
    now += 1.0;
    // "a" goes out at once. "b" follows 0.05 s later under the same key and is held, while "c" has
    // no key and overtakes it. At 0.16 s after "a" the flush releases "b", hence the order a, c,
    // b.
    link().sendToSurface(juce::OSCMessage("/kestrava/keyevent", juce::String("a")), "key");
    now += 0.05;
    link().sendToSurface(juce::OSCMessage("/kestrava/keyevent", juce::String("b")), "key");
    link().sendToSurface(juce::OSCMessage("/kestrava/keyevent", juce::String("c"))); // no key: at once
    now += 0.11;
    link().flushPending();
    sentSoFarHasArrived();
    std::vector<std::string> keys;
    for (const auto& m : surface.messages())
        if (m.address == "/kestrava/keyevent")
            keys.push_back(m.args.at(0).s);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(countOf(deviceA, "/kestrava/keyevent"), 0u);
}

TEST_F(ConnectionTest, TheEngineIsReachableOnlyWhileItLives)
{
    EXPECT_NE(LiveEngineBase::getConnection(), nullptr);
    ASSERT_NE(LiveEngineBase::getPluginManager(), nullptr);
    engine.reset();
    EXPECT_EQ(LiveEngineBase::getConnection(), nullptr);
    EXPECT_EQ(LiveEngineBase::getPluginManager(), nullptr);
}

// A peer that sends a field the link does not know in every datagram, each
// under another name: standard output gets a bounded run of those lines and
// one saying the rest were held back, while a line of another kind still
// comes through.
TEST_F(ConnectionTest, AFloodOfUnknownDeviceFieldsPrintsABoundedRunOfLines)
{
    constexpr int flood = 200;
    testing::internal::CaptureStdout();
    for (int n = 0; n < flood; ++n)
        ASSERT_TRUE(deviceA.send(uint16_t(port()), "/kestrava/device",
                                 {f(4.0f), i(7), s("field" + std::to_string(n))}));
    // Sent last, so its line marks the end of the flood for the wait below. It also belongs to
    // another kind, which the spent budget of the unknown fields must not silence.
    ASSERT_TRUE(deviceA.send(uint16_t(port()), "/kestrava/device", {f(4.0f), i(7), s("role"), s("oddrole")}));
    std::string printed;
    // Reading the captured text ends the capture, so each check starts a new one. That keeps later
    // output from getting lost and leaves a capture open for the last read after the loop.
    framesUntil([&] {
        printed += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return printed.find("Unknown device role oddrole") != std::string::npos;
    });
    printed += testing::internal::GetCapturedStdout();

    std::istringstream lines(printed);
    size_t unknownFields = 0, heldBack = 0;
    for (std::string line; std::getline(lines, line);) {
        // The sent names begin with "field", so this prefix does not match the held-back line,
        // which has a colon after "unknown field". Each comparison adds 0 or 1.
        unknownFields += line.rfind("Device: unknown field field", 0) == 0;
        heldBack += line.rfind("Device: unknown field: more lines like it held back", 0) == 0;
    }
    EXPECT_EQ(unknownFields, LineBudget::defaultLines);
    EXPECT_EQ(heldBack, 1u);
    EXPECT_NE(printed.find("Unknown device role oddrole"), std::string::npos);
}

// Destruction tells the surface and every status device at once: the status
// a moment after the last one is not held back for a flush that never comes,
// and the clock, whose owner may be gone by then, is not read.
TEST_F(ConnectionTest, DestructionSendsShutdownAndStatusZeroAtOnceWithoutReadingTheClock)
{
    link().oscMessageReceived(juce::OSCMessage("/kestrava/device", 0.0f, juce::int32(42), juce::String("role"),
                                               juce::String("status")));
    frame(); // NoResponse goes out now, throttled
    const int bound = port();
    bool clockRead = false;
    // clockRead is captured by reference and has to outlive the link, which may hold this clock
    // until the engine is reset.
    link().setClock([&] {
        clockRead = true;
        return now;
    });
    engine.reset();
    EXPECT_FALSE(clockRead);

    const auto statusZero = [](const ReceivedOsc& m) {
        // The size is compared first, so that the indexed arguments exist when they are read.
        return m.address == "/kestrava/response" && m.args.size() == 3 && m.args[0].i == 42
            && m.args[1].s == "connectionstatus" && m.args[2].i == NotConnected;
    };
    for (OscTestPeer* device : {&deviceA, &deviceB}) {
        EXPECT_TRUE(device->waitFor(statusZero, arrival)) << "device port " << device->port();
        // One comes from the frame above and one from the destruction. If the throttle held the
        // last status back, the second would be missing.
        EXPECT_TRUE(device->waitForCount(addressIs("/kestrava/connectionstatus"), 2, arrival));
    }
    const auto shutdown = surface.waitFor("/kestrava/shutdown", arrival);
    ASSERT_TRUE(shutdown.has_value());
    EXPECT_EQ(shutdown->args.at(0).i, bound);
}
