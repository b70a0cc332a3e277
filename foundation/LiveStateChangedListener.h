#pragma once
// What the live link tells the core object while it applies Live's messages.
// Every call happens on the main thread inside Connection::update, with the
// listener passed to that call.
#include <memory>

namespace kestrava::foundation {

namespace live {
class LiveState;
}

class LiveStateChangedListener {
public:
    virtual ~LiveStateChangedListener() = default;
    // The mirrored set was replaced (called before the swap) or playback
    // restarted (transport stopped or jumped).
    virtual void liveStateReset() = 0;
    // The control surface announced that Live is shutting down.
    virtual void liveShutdown() = 0;
    // A track's name arrived.
    virtual void trackNamesChanged() = 0;
    // A chain's device list arrived; `state` is the state it was applied to.
    virtual void aDeviceChainChanged(const std::shared_ptr<live::LiveState>& state) { (void)state; }
};

} // namespace kestrava::foundation
