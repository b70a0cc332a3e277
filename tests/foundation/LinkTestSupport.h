#pragma once
// A live link wired to test peers: the engine's connection sends to three
// OscTestPeers (control surface and both device ports, ephemeral ports), runs
// on a clock the test moves, and records what it tells the core object.
// Test thread only (it is the message thread).
#include "foundation/Connection.h"
#include "foundation/Console.h"
#include "foundation/LiveEngineBase.h"
#include "foundation/live/LiveState.h"
#include "tests/support/MessageThread.h"
#include "tests/support/OscTestPeer.h"

#include <memory>
#include <string>
#include <vector>

namespace linktest {

using testing_support::OscArg;
using testing_support::OscTestPeer;

inline OscArg i(int32_t v) { return OscArg::int32(v); }
inline OscArg f(float v) { return OscArg::float32(v); }
inline OscArg s(std::string v) { return OscArg::string(std::move(v)); }

// A base port the kernel just handed out (and took back), so that parallel
// test processes start their scans in different places.
inline int freePortBase()
{
    OscTestPeer probe;
    return probe.port();
}

struct RecordingListener : kestrava::foundation::LiveStateChangedListener {
    void liveStateReset() override
    {
        ++resets;
        if (connection != nullptr)
            stateAtReset = connection->getLiveState();
    }
    void liveShutdown() override { ++shutdowns; }
    void trackNamesChanged() override { ++trackNames; }
    void aDeviceChainChanged(const std::shared_ptr<kestrava::foundation::live::LiveState>& state) override
    {
        chainStates.push_back(state);
    }

    kestrava::foundation::Connection* connection = nullptr;
    int resets = 0, shutdowns = 0, trackNames = 0;
    std::shared_ptr<kestrava::foundation::live::LiveState> stateAtReset;
    std::vector<std::shared_ptr<kestrava::foundation::live::LiveState>> chainStates;
};

class LinkTest : public testing_support::MessageThreadTest {
protected:
    void SetUp() override
    {
        MessageThreadTest::SetUp();
        config.receivePortBase = freePortBase();
        config.surfacePort = surface.port();
        config.devicePortA = deviceA.port();
        config.devicePortB = deviceB.port();
        kestrava::foundation::Console::clearHistory();
        // Console listeners stay for the process: one forwards to the running test.
        static bool listening = false;
        if (!listening) {
            kestrava::foundation::Console::addListener([](const kestrava::foundation::ConsoleMessage& m) {
                if (consoleSink() != nullptr)
                    consoleSink()->push_back(m.text);
            });
            listening = true;
        }
        consoleSink() = &console;
        engine = std::make_unique<kestrava::foundation::LiveEngineBase>(config, std::vector<int32_t>{0, 1});
        link().setClock([this] { return now; });
        listener.connection = &link();
    }
    void TearDown() override
    {
        engine.reset();
        listener.connection = nullptr;
        MessageThreadTest::TearDown();
        consoleSink() = nullptr;
    }

    kestrava::foundation::Connection& link() { return *kestrava::foundation::LiveEngineBase::getConnection(); }
    std::shared_ptr<kestrava::foundation::live::LiveState> state() { return link().getLiveState(); }
    int port() { return link().getBoundPort(); }

    // One frame's link step.
    void frame() { link().update(&listener); }
    // Frames (and the message loop) until the condition holds.
    bool framesUntil(const std::function<bool()>& condition, double timeoutSeconds = 3.0)
    {
        return runUntil([&] {
            frame();
            return condition();
        }, timeoutSeconds);
    }

    static std::vector<std::string>*& consoleSink()
    {
        static std::vector<std::string>* sink = nullptr;
        return sink;
    }

    // Queued directly, as the socket would hand it over, then one frame.
    void apply(const juce::OSCMessage& message)
    {
        link().oscMessageReceived(message);
        frame();
    }

    // Everything the link has sent so far has reached the surface and both
    // device ports: each sender's socket delivers in order, so a probe sent
    // after them arrives after them all. Exact where a fixed wait would
    // only make a late or an extra message likely to have come.
    void sentSoFarHasArrived()
    {
        const juce::OSCMessage probe("/kestrava/probe", juce::int32(++probes));
        link().sendToSurface(probe);
        link().sendToDevices(probe);
        const auto isProbe = [n = probes](const testing_support::ReceivedOsc& r) {
            return r.address == "/kestrava/probe" && r.args.size() == 1 && r.args[0].i == n;
        };
        for (OscTestPeer* peer : {&surface, &deviceA, &deviceB})
            ASSERT_TRUE(peer->waitFor(isProbe, 10.0)) << "the link sends to port " << peer->port();
    }

    bool consoleSays(const std::string& text, double timeoutSeconds = 1.0)
    {
        return runUntil([&] {
            for (const auto& line : console)
                if (line == text)
                    return true;
            return false;
        }, timeoutSeconds);
    }

    OscTestPeer surface, deviceA, deviceB;
    kestrava::foundation::LinkConfig config;
    std::unique_ptr<kestrava::foundation::LiveEngineBase> engine;
    RecordingListener listener;
    double now = 100.0;
    std::vector<std::string> console;
    int32_t probes = 0;
};

} // namespace linktest
