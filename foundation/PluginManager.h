#pragma once
// The plugin host: turns the video devices of the mirrored Live set into
// plugin instances and feeds them once per frame.
//
// It holds the registry (Live device class name and version -> factory),
// keeps one plugin per Live device id while the device keeps its class, and
// in every frame hands each served plugin its reset, modulators, due notes
// and every parameter. The engine base owns one; the compositor's constructor
// fills the registry; the core object calls update each drawn frame and
// resetAll / clear on state resets and shutdown. Plugins are shared: the
// instance map owns them, findPlugin hands out a shared pointer. Main thread
// only.
#include "foundation/Plugin.h"
#include "foundation/live/LiveState.h"
#include "foundation/live/TransportState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrava::foundation {

class PluginManagerDelegate {
public:
    virtual ~PluginManagerDelegate() = default;
    // A plugin was just made; the instance map owns it.
    virtual void pluginCreated(Plugin* plugin) = 0;
    // A chain changed which of its Properties devices is in use
    // (Chain::updatePropertiesDevice), during update and in chain order.
    virtual void propertiesDevicesUsed(const std::vector<live::PropertiesDeviceUse>&) {}
};

class PluginManager {
public:
    using Factory = std::function<std::shared_ptr<Plugin>()>;

    // Devices of other app ids are never served; an empty list serves none.
    explicit PluginManager(std::vector<int32_t> acceptedApps);
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    void setDelegate(PluginManagerDelegate* newDelegate) { delegate = newDelegate; }

    // A key already registered keeps its first factory.
    template <typename PluginClass>
    void registerPlugin(const juce::String& name, int32_t version)
    {
        registerFactory(name, version, [] { return std::make_shared<PluginClass>(); });
    }
    void registerFactory(const juce::String& name, int32_t version, Factory factory);

    // The per-frame pass: serve the devices of every chain of the state, then
    // drop the instances whose device left the state.
    void update(const live::TransportState& transport, const live::LiveState& state);

    // The device's plugin while it was made for the device's current class;
    // never creates one.
    std::shared_ptr<Plugin> findPlugin(const live::Device& device) const;
    bool isTapKeyUsed(uint64_t key) const;
    // Whether any plugin reads a tap at all.
    bool anyTapKeyUsed() const;
    void resetAll();
    void clear()
    {
        instances.clear();
        live::noteSetChanged();
    }

private:
    struct Instance {
        juce::String className;
        std::shared_ptr<Plugin> plugin;
    };

    // The per-frame pass walks every chain of the set only when the set's
    // revision moved (foundation/live/Watched.h); otherwise only the chains
    // that hold a served device, as the last whole walk found them.
    void walkAll(const live::TransportState& transport, const live::LiveState& state);
    void walkServed(const live::TransportState& transport);
    void updateChainDevices(const live::Chain& chain, const live::TransportState& transport);
    std::map<int64_t, Instance>::iterator eraseInstance(std::map<int64_t, Instance>::iterator it);
    bool isServed(const live::Device& device) const;
    std::shared_ptr<Plugin> getOrCreatePlugin(const live::Device& device);

    std::map<std::pair<juce::String, int32_t>, Factory> registry;
    std::map<int64_t, Instance> instances;
    std::vector<int32_t> acceptedApps;
    PluginManagerDelegate* delegate = nullptr;
    struct Walked {
        uint64_t revision = 0;
        const live::LiveState* state = nullptr;
    } walked;
    std::vector<std::weak_ptr<live::Chain>> served;
    // The devices of chains serving none, whose due notes nobody takes.
    std::unordered_set<const live::Device*> idleDevices;
};

} // namespace kestrava::foundation
