#pragma once
// Base of the compositor: owns the plugin host and the link to Live and
// publishes itself as the program's single engine, so that routes and
// plugins reach the connection and the plugin host without a reference being
// handed to them. As the plugin host's delegate it passes what the host
// reports on to the link, which sends it.
// Exactly one engine exists at a time; main thread only.
#include "foundation/Connection.h"
#include "foundation/LinkConfig.h"
#include "foundation/PluginManager.h"

#include <cstdint>
#include <vector>

namespace kestrava::foundation {

class LiveEngineBase : public PluginManagerDelegate {
public:
    // Builds the plugin host (serving devices of `acceptedApps`), then the
    // connection (it binds its port, connects its senders to 127.0.0.1 and
    // creates its routes), publishes this engine and becomes the plugin
    // host's delegate.
    LiveEngineBase(const LinkConfig& config, std::vector<int32_t> acceptedApps);
    // Unpublishes first; then the connection goes ("/shutdown" to the
    // surface, status NotConnected), then the plugin host.
    ~LiveEngineBase() override;
    LiveEngineBase(const LiveEngineBase&) = delete;
    LiveEngineBase& operator=(const LiveEngineBase&) = delete;

    void pluginCreated(Plugin*) override {}
    // The chain's Properties devices hear which of them is in use.
    void propertiesDevicesUsed(const std::vector<live::PropertiesDeviceUse>& uses) override;

    // This engine's own, for its owner.
    Connection& link() { return connection; }
    const Connection& link() const { return connection; }
    PluginManager& plugins() { return pluginManager; }

    // The single engine's connection and plugin host, for routes and
    // plugins; null while no engine exists, so callers outside the engine's
    // lifetime skip their work.
    static Connection* getConnection();
    static PluginManager* getPluginManager();

protected:
    PluginManager pluginManager;
    Connection connection;
};

} // namespace kestrava::foundation
