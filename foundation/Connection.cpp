// Sections: binding the port and choosing the host; receiving (datagrams
// taken from the receive thread, those dropped reported, messages applied in
// update); the refresh handshake and the connection status; sending to the
// control surface and the devices, throttled or at once.
#include "foundation/Connection.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/LinkUtils.h"
#include "foundation/Log.h"
#include "foundation/OscRoutes.h"
#include "foundation/live/LiveState.h"
#include "platform/net/HostAddress.h"

namespace kestrava::foundation {

namespace {

// The link counts as alive while the surface was last heard less than 15 s ago. markShutdown puts
// that time at -1000, so on a clock counting from zero the link is dead at once.
constexpr double aliveSeconds = 15.0;
constexpr double registerInterval = 1.0;
constexpr double statusInterval = 1.0;
// Counted from the first update that sees the request on a live link. Later requests do not
// restart it, so a burst ends in one refresh.
constexpr double refreshDebounce = 0.1;

// While Live runs on this machine nothing needs to reach us from outside.
bool isThisMachine(const std::string& host)
{
    return host.rfind("127.", 0) == 0 || host == "localhost";
}

} // namespace

juce::String connectionStatusText(int32_t status)
{
    switch (status) {
    case NotConnected: return "Not Connected";
    case Connecting: return "Connecting";
    case Connected: return "Connected";
    // Silence reads the same as never connected to the user; only the numeric status tells the two
    // apart.
    case NoResponse: return "Not Connected";
    case Mismatch: return "Control Surface Mismatch";
    default: return "Unknown status";
    }
}

// The receiver's callback only triggers the async update, which JUCE coalesces and runs on the
// message thread as handleAsyncUpdate. The order in the body matters: setHost needs the port, the
// clock and a LiveState to be there already.
Connection::Connection(const LinkConfig& config)
    : receiver([this] { triggerAsyncUpdate(); }),
      receivePortBase(config.receivePortBase),
      surfacePort(config.surfacePort),
      devicePortA(config.devicePortA),
      devicePortB(config.devicePortB),
      shutdownAddress(juce::String(config.addressRoot) + "/shutdown"),
      registerAddress(juce::String(config.addressRoot) + "/register"),
      refreshAddress(juce::String(config.addressRoot) + "/refresh"),
      responseAddress(juce::String(config.addressRoot) + "/response"),
      connectionStatusAddress(juce::String(config.addressRoot) + "/connectionstatus"),
      arbiterIdAddress(juce::String(config.addressRoot) + "/arbiterId"),
      clock(appTime)
{
    // Loopback only, to match the host set below, so setHost finds the socket in the right mode
    // and does not bind it again.
    bindPort(true);
    // Must come before setHost: its status broadcast walks the devices of liveState without a null
    // test.
    liveState = std::make_shared<live::LiveState>();
    refreshState = std::make_shared<live::LiveState>();
    appVersion = config.appVersion;
    setHost("127.0.0.1");

    routes.push_back(std::make_unique<TrackRoute>(config));
    routes.push_back(std::make_unique<ClipSlotRoute>(config));
    routes.push_back(std::make_unique<ClipRoute>(config));
    routes.push_back(std::make_unique<DeviceRoute>(config, *this));
    routes.push_back(std::make_unique<NativeDeviceRoute>(config));
    routes.push_back(std::make_unique<ChainRoute>(config));
    routes.push_back(std::make_unique<ControlSurfaceRoute>(config, *this));
    routes.push_back(std::make_unique<SongRoute>(config));
    // The map holds raw pointers into `routes`, so that list must stay as it is for the life of
    // the link.
    for (auto& route : routes)
        routeByAddress.emplace(route->getAddress().toRawUTF8(), route.get());
}

Connection::~Connection()
{
    cancelPendingUpdate();
    // Without a key this skips the throttle and leaves at once, while the sender is still
    // connected.
    sendToSurface(juce::OSCMessage(shutdownAddress, juce::int32(boundPort)));
    // Past the throttle: no flush follows to send a status it held back, and
    // it reads a clock whose owner may already be gone.
    setStatus(NotConnected, false);
    refreshing = false;
    receiver.close();
}

// Takes the first free port, counting up from the base: with a base of 100 and a count of 10 it
// would try 100 to 109. If none is free, boundPort stays -1, and setHost then neither sends
// "/shutdown" nor binds again.
void Connection::bindPort(bool loopbackOnly)
{
    boundPort = -1;
    for (int port = receivePortBase; port < receivePortBase + LinkConfig::receivePortCount; ++port) {
        if (receiver.bind(port, loopbackOnly)) {
            boundPort = port;
            diagnostic() << "Listening on UDP port " << port;
            return;
        }
    }
    Console::write(ConsoleMessage(ConsoleError, "Unable to find free UDP port on this PC between "
                                                    + std::to_string(receivePortBase) + " and "
                                                    + std::to_string(receivePortBase + LinkConfig::receivePortCount)
                                                    + ". Are they all in use?"));
}

void Connection::setHost(const std::string& newHost)
{
    // Has to go out before the senders are re-pointed below, or the new host would get the old
    // one's goodbye.
    if (boundPort != -1)
        sendToSurface(juce::OSCMessage(shutdownAddress, juce::int32(boundPort)));
    setStatus(NotConnected);
    // A refresh from the previous host must never be swapped in.
    refreshing = false;
    // Cleared together with refreshState: were it left set, the next update would swap a null
    // state into liveState.
    refreshFinished = false;
    refreshState = nullptr;

    // Resolved once here: JUCE's sender would look the name up again for
    // every message, and a failing look-up would stall every frame.
    const auto addresses = platform::resolveIPv4(newHost);
    const juce::String target = addresses.empty() ? juce::String() : juce::String(platform::toDottedIPv4(addresses[0]));
    // Judged by the resolved address, not the typed name, so "localhost" also gets sockets bound
    // to 127.0.0.1.
    const bool localTarget = target.startsWith("127.");
    // Gives one sender a new socket and returns whether it may be used. When the name did not
    // resolve, the old socket stays in place, but the false result stops all sending through it.
    const auto connect = [&](juce::OSCSender& sender, std::unique_ptr<juce::DatagramSocket>& socket, int port) {
        if (target.isEmpty())
            return false;
        auto fresh = std::make_unique<juce::DatagramSocket>(false);
        // Port 0 lets the system pick a free port; an empty local address means every interface.
        if (!fresh->bindToPort(0, localTarget ? "127.0.0.1" : juce::String()))
            return false;
        // Connect first, then replace: the sender only borrows the socket, and assigning to
        // `socket` destroys the previous one. Moving the unique_ptr leaves the new socket object
        // where it is, so the sender's reference to it holds.
        const bool connected = sender.connectToSocket(*fresh, target, port);
        socket = std::move(fresh); // the sender has let go of the old one
        return connected;
    };
    surfaceConnected = connect(surfaceSender, surfaceSocket, surfacePort);
    deviceAConnected = connect(deviceSenderA, deviceSocketA, devicePortA);
    deviceBConnected = connect(deviceSenderB, deviceSocketB, devicePortB);
    if (target.isEmpty())
        Console::write(ConsoleMessage(ConsoleWarning, "Unable to find the computer \"" + newHost
                                                          + "\" on the network. Nothing is sent to Live."));
    host = newHost;
    diagnostic() << "Sending to Live at " << host;

    // The surface was told our port: keep it when switching between
    // listening on 127.0.0.1 and on every interface, unless someone took it
    // in between.
    const bool loopbackOnly = isThisMachine(newHost);
    // Sending uses the first resolved address only, but the receiver is given the whole list, as a
    // host with several addresses may answer from another one.
    receiver.setAllowedSenders(loopbackOnly ? std::vector<std::uint32_t>() : addresses);
    // If the same port can be taken again, boundPort stays right as it is. Otherwise bindPort
    // searches the range, and the next "/register" tells the surface the new number.
    if (boundPort != -1 && receiver.isLoopbackOnly() != loopbackOnly) {
        const int port = boundPort;
        if (!receiver.bind(port, loopbackOnly))
            bindPort(loopbackOnly);
    }
}

void Connection::oscMessageReceived(const juce::OSCMessage& message)
{
    receivedMessages.push_back({message.getAddressPattern().toString(), message});
}

void Connection::handleAsyncUpdate()
{
    // While no frame applies them, messages wait in the socket, whose queue
    // is bounded; here they would pile up without limit.
    if (receivedMessages.size() < platform::OscReceiveSocket::defaultQueueLimit)
        takeReceived();
    reportDroppedDatagrams();
}

void Connection::takeReceived() { receiver.takeMessages(receivedMessages); }

// The counts go to the diagnostics only. The console texts carry no number, so repeats stay equal
// and Console's 5 s window can drop them.
void Connection::reportDroppedDatagrams()
{
    if (auto refused = receiver.takeRefusedCount()) {
        diagnosticOf("Datagrams from other hosts") << "Ignored " << refused << " OSC datagrams from other hosts than "
                                                   << host;
        Console::write(ConsoleMessage(ConsoleWarning, "Ignored OSC messages from a computer other than " + host));
    }
    if (auto overflowed = receiver.takeOverflowCount()) {
        diagnosticOf("Too many messages waiting") << "Dropped " << overflowed
                                                  << " OSC messages: too many waiting to be applied";
        Console::write(ConsoleMessage(ConsoleWarning, "Dropped OSC messages: too many arrived while none were applied"));
    }
    if (auto malformed = receiver.takeMalformedCount()) {
        diagnosticOf("Malformed datagrams") << "Ignored " << malformed << " malformed OSC datagrams";
        Console::write(ConsoleMessage(ConsoleWarning, "Ignored malformed OSC messages"));
    }
}

// The order is part of the contract: swap, apply, register, refresh, status. A finished refresh is
// swapped in first, so this frame's messages already land in the new liveState.
void Connection::update(LiveStateChangedListener* listener)
{
    // The listener is told before the swap, so getLiveState still returns the old state inside
    // liveStateReset.
    if (refreshFinished) {
        refreshFinished = false;
        if (listener != nullptr)
            listener->liveStateReset();
        diagnosticOf("Refresh complete") << "Refresh complete. Switching to livestate "
                                         << static_cast<const void*>(refreshState.get());
        liveState = refreshState;
        refreshState = nullptr;
        refreshing = false;
    }

    // Messages are moved, not copied, out of the queue: a refresh brings
    // thousands per frame.
    takeReceived();
    std::vector<platform::DecodedOscMessage> applying;
    // After the swap receivedMessages is empty, so a message queued by a handler waits for the
    // next update and cannot disturb this loop.
    applying.swap(receivedMessages);
    // With 10 messages waiting, indexes 0 and 1 prefetch messages 8 and 9; later indexes have
    // nothing left to ask for.
    constexpr size_t prefetchAhead = 8;
    std::shared_ptr<live::LiveState> target;
    for (size_t index = 0; index < applying.size(); ++index) {
        // The messages were written by the receive thread: ask for their
        // arguments before they are needed.
        if (index + prefetchAhead < applying.size())
            __builtin_prefetch(applying[index + prefetchAhead].message.begin());
        const auto& received = applying[index];
        auto route = routeByAddress.find(oscargs::utf8(received.address));
        if (route == routeByAddress.end())
            continue;
        // Chosen anew for every message; copied only when it changed.
        const auto& chosen = refreshing ? refreshState : liveState;
        // Holding a shared pointer keeps the state alive through handle, even if the call replaces
        // liveState or refreshState.
        if (target != chosen)
            target = chosen;
        // An exception costs only the message that caused it; the rest of the batch is still
        // applied.
        try {
            route->second->handle(target, listener, received.message);
        } catch (const std::exception& error) {
            diagnosticOf("OSC Error") << "OSC Error: " << error.what();
        }
    }
    receiver.recycle(std::move(applying));
    // Done after the whole batch, so each state announces its arbiter at most once per frame,
    // however many messages touched it. refreshState is null when no refresh is under way.
    for (const auto& state : {liveState, refreshState})
        if (state != nullptr && state->updateArbiterIfDirty())
            sendArbiterId(static_cast<int32_t>(state->arbiterId));

    // Read after the messages are applied, so a markHeard made by one of them is not later than
    // `now` on a monotonic clock.
    const double now = clock();
    sendRegister(now);

    // A request first seen at 20.00 starts the wait; at 20.05 nothing happens; at 20.12 the 0.1 s
    // have passed and it runs. The request is used up even when the versions do not match, so
    // another one is then needed.
    if (now - lastHeardTime < aliveSeconds && refreshRequested) {
        if (refreshDebounceStart == never) {
            refreshDebounceStart = now;
        } else if (now - refreshDebounceStart > refreshDebounce) {
            refreshRequested = false;
            refreshDebounceStart = never;
            if (versionsMatch())
                requestRefresh();
        }
    }

    // Comes after the refresh step, so a refresh begun in this frame is already reported as
    // Connecting.
    updateStatus(now);
}

void Connection::sendRegister(double now)
{
    // The first call passes because minus infinity plus one is still minus infinity. The stamp is
    // then set to `now`, so a long stall is followed by one message, not a burst.
    if (!(now > lastRegisterTime + registerInterval))
        return;
    lastRegisterTime = now;
    sendToSurface(juce::OSCMessage(registerAddress, juce::int32(boundPort)));
}

// Puts a new object in place rather than emptying the old one, so callers still holding the old
// state keep its contents.
void Connection::resetLiveState() { liveState = std::make_shared<live::LiveState>(); }

void Connection::requestRefresh()
{
    if (!surfaceConnected)
        return;
    // Set together with refreshState below: while `refreshing` is true, update applies messages to
    // that state, so it must not be null.
    refreshing = true;
    // A "refreshdone" of the refresh this one replaces must not swap in the
    // new, still empty state.
    refreshFinished = false;
    refreshState = std::make_shared<live::LiveState>();
    diagnosticOf("Requesting refresh") << "Requesting refresh from control surface";
    setStatus(Connecting);
    sendToSurface(juce::OSCMessage(refreshAddress, juce::int32(1)));
}

// Only raises a flag. `refreshing` stays true until the next update, so messages later in the same
// batch still go to refreshState.
void Connection::refreshDone()
{
    if (refreshing) {
        refreshFinished = true;
        diagnosticOf("Refresh done") << "Refresh done. Waiting until next frame to finalize.";
    } else {
        diagnosticOf("Refresh done while not refreshing")
            << "Received control surface refresh done while not refreshing.";
    }
}

void Connection::markHeard() { lastHeardTime = clock(); }

// At exactly 15 s the link is no longer alive, the same limit updateStatus applies.
bool Connection::isAlive() const { return clock() - lastHeardTime < aliveSeconds; }

bool Connection::versionsMatch() const
{
    // The argument order matters: within one major version the surface may be newer than the
    // application, but not older.
    return sameMajorVersion(appVersion, surfaceVersion) && versionLessOrEqual(appVersion, surfaceVersion);
}

void Connection::addStatusListener(std::function<void(ConnectionStatus)> listener)
{
    // There is no way to remove a listener, and the destructor can still call it, so whatever it
    // captures must outlive the Connection.
    statusListeners.push_back(std::move(listener));
}

// Listeners hear changes only, while the devices are sent the status on every call. During the
// callbacks getStatus still returns the old value.
void Connection::setStatus(ConnectionStatus newStatus, bool throttled)
{
    if (newStatus != status) {
        for (auto& listener : statusListeners)
            listener(newStatus);
        // Losing and regaining the same host prints nothing new; going from one host to another
        // and back announces each connection.
        if (newStatus == Connected && host != announcedHost) {
            Console::write(ConsoleMessage(ConsoleInfo, host == "127.0.0.1"
                                                           ? std::string("Now connected to Live on this PC")
                                                           : "Now connected to Live on another PC at " + host));
            announcedHost = host;
        }
    }
    status = newStatus;
    broadcastStatus(newStatus, throttled);
}

void Connection::updateStatus(double now)
{
    if (!(now > lastStatusTime + statusInterval))
        return;
    lastStatusTime = now;
    // Silence is tested first, so a surface that went quiet shows NoResponse even if its version
    // did not match either.
    if (now - lastHeardTime >= aliveSeconds || surfaceVersion == "0.0.0") {
        setStatus(NoResponse);
    } else if (versionsMatch()) {
        setStatus(refreshing ? Connecting : Connected);
    } else {
        // Written on every evaluation, about once a second; Console's repeat window thins it to
        // about one line every 5 s.
        Console::write(ConsoleMessage(ConsoleWarning, "Connecting Control Surface does not match Lumaweave version"));
        setStatus(Mismatch);
    }
}

// --- Sending

void Connection::sendToSurfaceNow(const juce::OSCMessage& message)
{
    if (surfaceConnected)
        surfaceSender.send(message);
}

void Connection::sendToDevicesNow(const juce::OSCMessage& message)
{
    if (deviceAConnected)
        deviceSenderA.send(message);
    if (deviceBConnected)
        deviceSenderB.send(message);
}

void Connection::sendToSurface(const juce::OSCMessage& message, const std::string& key)
{
    // An empty key never reaches the throttle. Otherwise address plus key names the entry, and
    // `true` marks the message for the surface, which flushPending needs to choose the sender.
    if (key.empty() || throttle.admit(message.getAddressPattern().toString().toStdString() + key, message, true, clock))
        sendToSurfaceNow(message);
}

void Connection::sendToDevices(const juce::OSCMessage& message, const std::string& key)
{
    if (key.empty() || throttle.admit(message.getAddressPattern().toString().toStdString() + key, message, false, clock))
        sendToDevicesNow(message);
}

void Connection::flushPending()
{
    // Uses the direct senders: going through sendToSurface or sendToDevices would bring in the
    // throttle again.
    throttle.flush(clock, [this](const QueueLimMessage& held) {
        if (held.toSurface)
            sendToSurfaceNow(held.message);
        else
            sendToDevicesNow(held.message);
    });
}

// The overloads differ in the OSC type they put on the wire: 1 goes out as an int32, 1.0f as a
// float32.
void Connection::sendResponse(int64_t deviceId, const std::string& key, int32_t value, bool throttled)
{
    sendResponse(deviceId, key, std::vector<juce::OSCArgument>{juce::OSCArgument(value)}, throttled);
}

void Connection::sendResponse(int64_t deviceId, const std::string& key, float value, bool throttled)
{
    sendResponse(deviceId, key, std::vector<juce::OSCArgument>{juce::OSCArgument(value)}, throttled);
}

void Connection::sendResponse(int64_t deviceId, const std::string& key, const juce::String& value, bool throttled)
{
    sendResponse(deviceId, key, std::vector<juce::OSCArgument>{juce::OSCArgument(value)}, throttled);
}

void Connection::sendResponse(int64_t deviceId, const std::string& key, const std::vector<juce::OSCArgument>& values,
                              bool throttled)
{
    juce::OSCMessage message(responseAddress, juce::int32(deviceId), juce::String(key));
    for (const auto& value : values)
        message.addArgument(value);
    // Device 12 with key "used" is throttled under "12used", so other devices and other keys do
    // not hold it back.
    sendToDevices(message, throttled ? std::to_string(deviceId) + key : std::string());
}

void Connection::broadcastStatus(ConnectionStatus newStatus, bool throttled)
{
    // During a refresh these are still the devices of the old state; those in refreshState are
    // reached only after the swap.
    for (const auto& device : liveState->statusDevices())
        sendResponse(device->id, "connectionstatus", juce::int32(newStatus), throttled);
    // Sent to both device ports whatever newStatus is, and even when liveState has no status
    // devices.
    sendToDevices(juce::OSCMessage(connectionStatusAddress, juce::int32(6)), throttled ? "connectionstatus" : "");
}

void Connection::sendArbiterId(int32_t deviceId)
{
    sendToSurface(juce::OSCMessage(arbiterIdAddress, juce::int32(deviceId)));
}

void Connection::sendPropertiesDevicesUsed(const std::vector<live::PropertiesDeviceUse>& uses)
{
    for (const auto& use : uses)
        sendResponse(use.deviceId, "used", use.used ? 1 : 0, true);
}

} // namespace kestrava::foundation
