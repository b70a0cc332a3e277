/*
 * Publishes the engine through one file-local pointer that the static getters read, and forwards
 * the plugin host's report on Properties devices to the connection.
 */
#include "foundation/LiveEngineBase.h"

namespace kestrava::foundation {

namespace {
LiveEngineBase* engine = nullptr;
}

LiveEngineBase::LiveEngineBase(const LinkConfig& config, std::vector<int32_t> acceptedApps)
    : pluginManager(std::move(acceptedApps)), connection(config)
{
    engine = this;
    // Done in the body, when the connection that the delegate calls rely on is already built.
    pluginManager.setDelegate(this);
}

LiveEngineBase::~LiveEngineBase()
{
    // An engine clears the pointer only if it is still the published one.
    if (engine == this)
        engine = nullptr;
}

void LiveEngineBase::propertiesDevicesUsed(const std::vector<live::PropertiesDeviceUse>& uses)
{
    connection.sendPropertiesDevicesUsed(uses);
}

Connection* LiveEngineBase::getConnection() { return engine != nullptr ? &engine->connection : nullptr; }

PluginManager* LiveEngineBase::getPluginManager() { return engine != nullptr ? &engine->pluginManager : nullptr; }

} // namespace kestrava::foundation
