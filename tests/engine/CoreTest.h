#pragma once
// The core object on the headless context, driven the way the output view
// drives it: update, draw and drawMasterToFbo at about 60 Hz on the message
// thread. OscTestPeers play the control surface and both device ports over
// real UDP; the link's ports are chosen by the test. The view's target is
// square while the render size is 2:1, so the master picture lies in a band
// across the middle of the view with transparent bars above and below.
#include "engine/Lumaweave.h"
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "tests/engine/CompositorTest.h"
#include "tests/support/MessageThread.h"
#include "tests/support/OscTestPeer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core_testing {

using testing_support::OscArg;
using testing_support::OscTestPeer;
using testing_support::ReceivedOsc;
using testing_support::Rgba8;

inline OscArg i(int32_t v) { return OscArg::int32(v); }
inline OscArg f(float v) { return OscArg::float32(v); }
inline OscArg s(std::string v) { return OscArg::string(std::move(v)); }

// The solid-colour instrument, counting its resets.
class CountingSolid : public compositor_testing::SolidInstrument {
public:
    void reset() override { ++resets; }
    static inline int resets = 0;
};

class CoreTest : public testing_support::GlMessageThreadTest {
protected:
    void SetUp() override
    {
        GlMessageThreadTest::SetUp();
        // In the program the core lives until quit. Here one core follows
        // another: a guard held for the whole run keeps the core's own guard
        // from taking JUCE down (and the console's queued delivery with it).
        static auto* runtime = new juce::ScopedJuceInitialiser_GUI;
        (void)runtime;
        {
            OscTestPeer probe; // a base the kernel just handed out, so parallel tests differ
            config.receivePortBase = probe.port();
        }
        config.surfacePort = surface.port();
        config.devicePortA = deviceA.port();
        config.devicePortB = deviceB.port();
        runFor(0.02); // what earlier tests wrote is delivered before the record starts
        kestrava::foundation::Console::clearHistory();
        console.clear();
        renderer = std::make_unique<kestrava::lumaweave::OpenGLRenderer>();
        core = std::make_unique<Lumaweave>(config);
        core->setup();
        plugins().registerPlugin<CountingSolid>("solid", 1);
        CountingSolid::resets = 0;
        view = renderer->CreateFbo(viewSize);
    }
    void TearDown() override
    {
        core.reset();
        view.reset();
        renderer.reset();
        GlMessageThreadTest::TearDown();
    }

    static kestrava::foundation::Connection& link() { return *kestrava::foundation::LiveEngineBase::getConnection(); }
    static kestrava::foundation::PluginManager& plugins()
    {
        return *kestrava::foundation::LiveEngineBase::getPluginManager();
    }
    // Every console message shown in this process, in order.
    static std::vector<std::string>& consoleLines()
    {
        static std::vector<std::string>* lines = [] {
            auto* shown = new std::vector<std::string>;
            kestrava::foundation::Console::addListener(
                [shown](const kestrava::foundation::ConsoleMessage& m) { shown->push_back(m.text); });
            return shown;
        }();
        return *lines;
    }

    // One frame as the output view runs it.
    void frame()
    {
        core->update();
        core->draw(drawSize);
        core->drawMasterToFbo(view);
    }
    // Frames at about 60 Hz with the message loop running between them,
    // until the condition holds (checked after each frame).
    bool framesUntil(const std::function<bool()>& condition, double timeoutSeconds = 5.0)
    {
        double nextFrame = 0.0;
        return runUntil([&] {
            const double now = kestrava::foundation::appTime();
            if (now < nextFrame)
                return false;
            nextFrame = now + 1.0 / 60.0;
            frame();
            return condition();
        }, timeoutSeconds);
    }
    void framesFor(double seconds)
    {
        const double end = kestrava::foundation::appTime() + seconds;
        framesUntil([&] { return kestrava::foundation::appTime() >= end; }, seconds + 1.0);
    }

    void toCore(const std::string& address, std::vector<OscArg> args)
    {
        ASSERT_TRUE(surface.send(uint16_t(link().getBoundPort()), address, std::move(args)));
    }
    void surfaceSays(std::vector<OscArg> args) { toCore("/kestrava/controlsurface", std::move(args)); }
    void song(std::vector<OscArg> args)
    {
        args.insert(args.begin(), {f(1.0f), f(0.0f)});
        toCore("/kestrava/song", std::move(args));
    }
    void track(int32_t id, std::vector<OscArg> args)
    {
        args.insert(args.begin(), {f(1.0f), f(0.0f), i(id)});
        toCore("/kestrava/track", std::move(args));
    }
    void device(int32_t id, std::vector<OscArg> args)
    {
        args.insert(args.begin(), {f(1.0f), f(0.0f), i(id)});
        toCore("/kestrava/device", std::move(args));
    }
    void nativeDevice(int32_t id, std::vector<OscArg> args)
    {
        args.insert(args.begin(), {f(1.0f), f(0.0f), i(id)});
        toCore("/kestrava/native_device", std::move(args));
    }
    void colour(const vec4& c) { device(solidId, {s("params"), s("colour"), f(c.x), f(c.y), f(c.z), f(c.w)}); }

    // The surface announces its version and frames run until the core asks
    // for a refresh; what the surface sends next fills the new set.
    void startRefresh()
    {
        surfaceSays({s("version"), s("2.2.3")});
        ASSERT_TRUE(framesUntil([&] { return surface.waitFor("/kestrava/refresh", 0.0).has_value(); }));
    }
    // The set is complete; it is swapped in at the next frame.
    void finishRefresh() { surfaceSays({s("refreshdone")}); }

    // A set of the master (id 1) and one MIDI track (id 2) at 0 dB whose
    // instrument fills it with `c`, plus a status device, refreshed in; frames
    // run until it is drawn into the view.
    void connectWithSet(const vec4& c)
    {
        startRefresh();
        song({s("tracks"), i(2)});
        song({s("master_track"), i(1)});
        track(1, {s("volume"), f(0.85f)});
        track(2, {s("type"), i(2)});
        track(2, {s("name"), s("Video")});
        track(2, {s("volume"), f(0.85f)});
        track(2, {s("output_routing_type"), i(1), i(0)});
        toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(2), s("devices"), i(solidId), i(statusId)});
        nativeDevice(solidId, {s("is_active"), i(1)});
        device(solidId, {s("class"), s("solid")});
        device(solidId, {s("version"), i(1)});
        device(solidId, {s("app"), i(0)});
        device(solidId, {s("role"), s("instrument")});
        colour(c);
        nativeDevice(statusId, {s("role"), s("status")});
        finishRefresh();
        ASSERT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(c)); }));
    }

    Rgba8 viewPixel(int x, int y) const
    {
        return testing_support::readPixel(static_cast<kestrava::lumaweave::OpenGLFbo&>(*view).getId(), x, y);
    }
    Rgba8 viewCentre() const { return viewPixel(viewSize.x / 2, viewSize.y / 2); }
    static Rgba8 rgba(const vec4& c)
    {
        auto byte = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
        return {byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
    }
    static bool near(const Rgba8& a, const Rgba8& b) { return testing_support::near(a, b, 2); }

    static auto addressIs(const std::string& address)
    {
        return [address](const ReceivedOsc& r) { return r.address == address; };
    }
    static size_t countOf(const OscTestPeer& peer, const std::string& address)
    {
        size_t n = 0;
        for (const auto& m : peer.messages())
            n += m.address == address;
        return n;
    }
    std::shared_ptr<kestrava::foundation::live::Device> solidDevice() const
    {
        const auto found = link().getLiveState()->deviceCache.find(solidId);
        return found != link().getLiveState()->deviceCache.end() ? found->second.get() : nullptr;
    }

    static constexpr int32_t solidId = 50;
    static constexpr int32_t statusId = 51;
    static constexpr double arrival = 2.0; // generous: the machine is shared

    OscTestPeer surface, deviceA, deviceB;
    kestrava::foundation::LinkConfig config;
    std::unique_ptr<kestrava::lumaweave::OpenGLRenderer> renderer;
    std::unique_ptr<Lumaweave> core;
    std::shared_ptr<kestrava::lumaweave::Fbo> view;
    const ivec2 viewSize{32, 32};
    ivec2 drawSize{64, 32};
    std::vector<std::string>& console = consoleLines();
};

} // namespace core_testing
