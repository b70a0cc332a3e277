#pragma once
// The eight routes of the live link, in the order the Connection creates
// them. Each is built from the address root; the device and control-surface
// routes also act on the Connection that owns them. Main thread only, inside
// Connection::update.
#include "foundation/LinkConfig.h"
#include "foundation/OscRoute.h"

namespace kestrava::foundation {

class Connection;

// Object messages: [0] float32 Live time, [1] float32 beat, [2] int32 id,
// [3] string property, values from [4].
class TrackRoute : public OscRoute {
public:
    explicit TrackRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

class ClipSlotRoute : public OscRoute {
public:
    explicit ClipSlotRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

class ClipRoute : public OscRoute {
public:
    explicit ClipRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

// Messages of the Max for Live video devices, in a long layout ([0] float32
// device time, [1] beat, [2] id, [3] property) or a short one (no time).
class DeviceRoute : public OscRoute {
public:
    DeviceRoute(const LinkConfig& config, Connection& connection);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;

private:
    Connection& connection;
    juce::OSCAddressPattern dummyAddress;
};

class NativeDeviceRoute : public OscRoute {
public:
    explicit NativeDeviceRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

class ChainRoute : public OscRoute {
public:
    explicit ChainRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

// The control surface's own commands: [0] string command, values from [1].
class ControlSurfaceRoute : public OscRoute {
public:
    ControlSurfaceRoute(const LinkConfig& config, Connection& connection);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;

private:
    Connection& connection;
};

// Song messages: [0] float32 Live time, [1] float32 beat, [2] string
// property, values from [3].
class SongRoute : public OscRoute {
public:
    explicit SongRoute(const LinkConfig& config);
    void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                const juce::OSCMessage& message) override;
};

} // namespace kestrava::foundation
