#pragma once
// Plays Live's control surface for a whole running Lumaweave: binds the
// surface's fixed port 34000, answers the registration with the protocol
// version, and replays a small set on the refresh: one audio track and the
// master, whose colour-control effect paints the master picture orange, with
// the transport playing or stopped.
//
// The application's frames drive its link, so every wait calls `idle`
// between looks (the message loop for an application in this process, a
// sleep for one outside it). Test thread only.
#include "tests/support/OscTestPeer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

namespace app_test {

using testing_support::OscArg;

class LiveSetPeer {
public:
    static constexpr uint16_t surfacePort = 34000;
    // The colour the set paints its track with (HSL 30 degrees, full saturation).
    static constexpr int orange[3] = {255, 128, 0};

    explicit LiveSetPeer(std::function<void()> idle) : idle(std::move(idle)) {}

    testing_support::OscTestPeer& peer() { return surface; }

    // The port the application registered from, or empty.
    std::optional<int> waitForRegister(double timeoutSeconds = 10.0)
    {
        std::optional<int> port;
        waitUntil([&] {
            for (const auto& m : surface.messages())
                if (m.address == "/kestrava/register" && !m.args.empty())
                    port = m.args[0].i;
            return port.has_value();
        }, timeoutSeconds);
        return port;
    }

    // Registration, version, refresh, the set, refresh done. False when the
    // application never asked for the set.
    bool handshake(bool playing, double timeoutSeconds = 10.0)
    {
        const auto port = waitForRegister(timeoutSeconds);
        if (!port || *port <= 0)
            return false;
        appPort = uint16_t(*port);
        surfaceSays({OscArg::string("version"), OscArg::string("2.2.3")});
        if (!waitUntil([&] { return count("/kestrava/refresh") > 0; }, timeoutSeconds))
            return false;
        sendSet(playing);
        surfaceSays({OscArg::string("refreshdone")});
        return true;
    }

    void sendSet(bool playing)
    {
        const auto t = OscArg::float32(1.0f), b = OscArg::float32(0.0f);
        auto i = [](int32_t v) { return OscArg::int32(v); };
        auto f = [](float v) { return OscArg::float32(v); };
        auto s = [](std::string v) { return OscArg::string(std::move(v)); };
        send("/kestrava/song", {t, b, s("tracks"), i(2)});
        send("/kestrava/song", {t, b, s("master_track"), i(1)});
        send("/kestrava/song", {t, b, s("is_playing"), i(playing ? 1 : 0), f(0.0f)});
        send("/kestrava/track", {t, b, i(2), s("name"), s("Video")});
        send("/kestrava/track", {t, b, i(2), s("volume"), f(0.85f)});
        // A track's chain has the track's id.
        send("/kestrava/track", {t, b, i(1), s("name"), s("Master")});
        send("/kestrava/chain", {t, b, i(1), s("devices"), i(20)});
        send("/kestrava/native_device", {t, b, i(20), s("is_active"), i(1)});
        send("/kestrava/device", {f(2.0f), b, i(20), s("class"), s("colorcontrol")});
        send("/kestrava/device", {f(2.0f), b, i(20), s("role"), s("audio_effect")});
        send("/kestrava/device", {f(2.0f), b, i(20), s("app"), i(1)});
        send("/kestrava/device", {f(2.0f), b, i(20), s("version"), i(1)});
        const std::pair<const char*, float> params[] = {{"aH", 30.0f / 360.0f}, {"aS", 1.0f}, {"aL", 0.5f},
                                                        {"keepLuma", 0.0f},     {"dryWet", 1.0f}};
        for (const auto& [name, value] : params)
            send("/kestrava/device", {b, i(20), s("params"), s(name), f(value)});
        send("/kestrava/device", {b, i(20), s("params"), s("colorizeA"), i(1)});
    }

    // An ISF device (id 21) after the colour control on the master, running
    // the shader file at `path`.
    void addIsfToMaster(const std::string& path)
    {
        const auto t = OscArg::float32(1.0f), b = OscArg::float32(0.0f);
        auto i = [](int32_t v) { return OscArg::int32(v); };
        auto s = [](std::string v) { return OscArg::string(std::move(v)); };
        send("/kestrava/chain", {t, b, i(1), s("devices"), i(20), i(21)});
        send("/kestrava/native_device", {t, b, i(21), s("is_active"), i(1)});
        send("/kestrava/device", {OscArg::float32(2.0f), b, i(21), s("class"), s("isf")});
        send("/kestrava/device", {OscArg::float32(2.0f), b, i(21), s("role"), s("audio_effect")});
        send("/kestrava/device", {OscArg::float32(2.0f), b, i(21), s("app"), i(1)});
        send("/kestrava/device", {OscArg::float32(2.0f), b, i(21), s("version"), i(1)});
        send("/kestrava/device", {b, i(21), s("params"), s("isfPath"), s(path)});
    }

    // The master's chain emptied (so its colour hides nothing) and a movie
    // clip on the audio track (id 2, slot 30, clip 31), launched at beat 0,
    // unwarped and looping over its first `loopSeconds`, as Live reports a
    // playing session clip.
    void playMovieClip(const std::string& path, float loopSeconds)
    {
        const auto t = OscArg::float32(1.0f), b = OscArg::float32(0.0f);
        auto i = [](int32_t v) { return OscArg::int32(v); };
        auto f = [](float v) { return OscArg::float32(v); };
        auto s = [](std::string v) { return OscArg::string(std::move(v)); };
        send("/kestrava/chain", {t, b, i(1), s("devices")});
        send("/kestrava/track", {t, b, i(2), s("type"), i(1)});
        send("/kestrava/track", {t, b, i(2), s("output_routing_type"), i(1), i(0)});
        send("/kestrava/clip_slot", {t, b, i(30), s("clip"), i(31)});
        send("/kestrava/clip", {t, b, i(31), s("file_path"), s(path)});
        send("/kestrava/clip", {t, b, i(31), s("start_time"), f(0.0f)});
        send("/kestrava/clip", {t, b, i(31), s("looping"), i(1)});
        send("/kestrava/clip", {t, b, i(31), s("loop_start"), f(0.0f)});
        send("/kestrava/clip", {t, b, i(31), s("loop_end"), f(loopSeconds)});
        send("/kestrava/clip", {t, b, i(31), s("playing_mode"), i(2)});
        send("/kestrava/track", {t, b, i(2), s("clip_slots"), i(30)});
        send("/kestrava/track", {t, b, i(2), s("playing_slot_index"), i(0)});
    }

    void setPlaying(bool playing)
    {
        send("/kestrava/song", {OscArg::float32(1.0f), OscArg::float32(0.0f), OscArg::string("is_playing"),
                                OscArg::int32(playing ? 1 : 0), OscArg::float32(0.0f)});
    }

    void surfaceSays(std::vector<OscArg> args) { send("/kestrava/controlsurface", std::move(args)); }
    void send(const std::string& address, std::vector<OscArg> args) { surface.send(appPort, address, std::move(args)); }

    size_t count(const std::string& address)
    {
        size_t n = 0;
        for (const auto& m : surface.messages())
            n += m.address == address;
        return n;
    }

    bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
        while (!condition()) {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            idle();
        }
        return true;
    }

    uint16_t appPort = 0;

private:
    std::function<void()> idle;
    testing_support::OscTestPeer surface{surfacePort};
};

} // namespace app_test
