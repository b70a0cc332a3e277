#pragma once
// The program's single OSC link to Ableton Live. It receives the messages of
// the control surface script and the Max for Live devices, keeps them in a
// queue until the next frame, then applies them in arrival order to the
// mirrored set (LiveState) through the eight routes. It runs the registration
// and refresh handshake, derives the connection status and owns the three
// senders everything outgoing leaves through, with the send throttle.
//
// Main thread (the JUCE message thread) only: constructor, destructor,
// update and every operation below. The socket's own thread only hands
// received messages over (see platform/net/OscReceiveSocket.h). Owned by
// LiveEngineBase; reached through LiveEngineBase::getConnection.
// getLiveState hands out a shared pointer the caller may keep.
#include "foundation/LinkConfig.h"
#include "foundation/LiveStateChangedListener.h"
#include "foundation/OscRoute.h"
#include "foundation/SendThrottle.h"
#include "foundation/live/Chain.h"
#include "platform/net/OscReceiveSocket.h"

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrava::foundation {

enum ConnectionStatus : int32_t {
    NotConnected = 0, // initial; setHost and the destructor
    Connecting = 1,   // a refresh is under way
    Connected = 2,    // surface alive, versions match, no refresh under way
    NoResponse = 3,   // surface silent for 15 s, or it reported "0.0.0"
    Mismatch = 4,     // surface alive but its version does not match
};

// "Not Connected", "Connecting", "Connected", "Control Surface Mismatch" or
// "Unknown status".
juce::String connectionStatusText(int32_t status);

class Connection : private juce::AsyncUpdater {
public:
    explicit Connection(const LinkConfig& config);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The per-frame step: swap in a finished refresh, apply every queued
    // message, register, run a deferred refresh, evaluate the status.
    void update(LiveStateChangedListener* listener);

    // Queues a copy for the next update. The socket's messages do not pass
    // here: they are taken from it once per received batch, on the message
    // thread.
    void oscMessageReceived(const juce::OSCMessage& message);

    // Re-points the link: "/shutdown" to the old host, status NotConnected,
    // refresh dropped, senders reconnected. While the host is this machine
    // the socket listens on 127.0.0.1 only; otherwise on every interface,
    // accepting datagrams only from `host` and from this machine.
    void setHost(const std::string& host);

    std::shared_ptr<live::LiveState> getLiveState() const { return liveState; }
    void resetLiveState();
    void requestRefresh();
    void requestRefreshLater() { refreshRequested = true; }
    void refreshDone();
    void markHeard();
    void markShutdown() { lastHeardTime = -1000.0; }
    void setSurfaceVersion(const juce::String& version) { surfaceVersion = version; }
    bool isAlive() const;
    bool versionsMatch() const;
    juce::String getAppVersion() const { return appVersion; }
    void addStatusListener(std::function<void(ConnectionStatus)> listener);

    // The clock every time stamp of the link is read from (appTime unless a
    // test sets another).
    void setClock(std::function<double()> newClock) { clock = std::move(newClock); }

    ConnectionStatus getStatus() const { return status; }
    int getBoundPort() const { return boundPort; }
    bool isRefreshing() const { return refreshing; }

    // --- Sending. Nothing reports an error; a message for a sender that is
    // not connected is dropped (the throttle advances as if it was sent).

    // To the control surface at once; with a key, through the throttle.
    void sendToSurface(const juce::OSCMessage& message, const std::string& key = {});
    // To both device ports; with a key, through the throttle.
    void sendToDevices(const juce::OSCMessage& message, const std::string& key = {});
    // Sends held-back messages that have waited more than 0.1 s. Every frame.
    void flushPending();
    // Drops held-back messages unsent.
    void clearPending() { throttle.clear(); }

    // addressRoot + "/response": int32 device id, the key, then the values;
    // throttled under the decimal id followed by the key.
    void sendResponse(int64_t deviceId, const std::string& key, int32_t value, bool throttled);
    void sendResponse(int64_t deviceId, const std::string& key, float value, bool throttled);
    void sendResponse(int64_t deviceId, const std::string& key, const juce::String& value, bool throttled);
    void sendResponse(int64_t deviceId, const std::string& key, const std::vector<juce::OSCArgument>& values,
                      bool throttled);
    // The status to every status device of liveState, then
    // addressRoot + "/connectionstatus" 6; throttled unless asked otherwise.
    void broadcastStatus(ConnectionStatus status, bool throttled = true);
    void sendArbiterId(int32_t deviceId);
    // A "used" response (1 or 0) to each device, in order, throttled.
    void sendPropertiesDevicesUsed(const std::vector<live::PropertiesDeviceUse>& uses);

private:
    void handleAsyncUpdate() override;
    void takeReceived();
    void bindPort(bool loopbackOnly);
    void sendRegister(double now);
    void setStatus(ConnectionStatus newStatus, bool throttled = true);
    void updateStatus(double now);
    void sendToDevicesNow(const juce::OSCMessage& message);
    void sendToSurfaceNow(const juce::OSCMessage& message);
    void reportDroppedDatagrams();

    int32_t boundPort = -1;
    platform::OscReceiveSocket receiver;
    // The senders' sockets, ours so that they can be bound to 127.0.0.1 while
    // Live is on this machine (JUCE's own would listen on every interface).
    // Declared first: a sender must not outlive its socket.
    std::unique_ptr<juce::DatagramSocket> surfaceSocket, deviceSocketA, deviceSocketB;
    juce::OSCSender surfaceSender, deviceSenderA, deviceSenderB;
    std::shared_ptr<live::LiveState> liveState;
    std::shared_ptr<live::LiveState> refreshState;
    double lastHeardTime = -1000.0;
    int32_t receivePortBase, surfacePort, devicePortA, devicePortB;
    juce::OSCAddressPattern shutdownAddress, registerAddress, refreshAddress, responseAddress,
        connectionStatusAddress, arbiterIdAddress;
    bool surfaceConnected = false, deviceAConnected = false, deviceBConnected = false;
    juce::String appVersion;
    juce::String surfaceVersion;
    bool refreshing = false;
    bool refreshRequested = true;
    bool refreshFinished = false;
    ConnectionStatus status = NotConnected;
    std::vector<std::function<void(ConnectionStatus)>> statusListeners;
    std::vector<std::unique_ptr<OscRoute>> routes;
    // Each route by its address text (views of the routes' own strings): at
    // most one route has a given address, so one look-up finds it.
    std::unordered_map<std::string_view, OscRoute*> routeByAddress;
    std::string host;
    std::string announcedHost;
    std::vector<platform::DecodedOscMessage> receivedMessages;
    SendThrottle throttle;
    std::function<double()> clock;

    // "Never" must stay never on a clock that starts with the process: the
    // first registration and status evaluation happen at the first frame.
    static constexpr double never = -std::numeric_limits<double>::infinity();
    double lastRegisterTime = never;
    double refreshDebounceStart = never; // never: not started
    double lastStatusTime = never;
};

} // namespace kestrava::foundation
