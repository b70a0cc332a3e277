#include "foundation/PluginManager.h"

#include "foundation/Console.h"

#include <algorithm>
#include <exception>

namespace kestrava::foundation {

PluginManager::PluginManager(std::vector<int32_t> apps) : acceptedApps(std::move(apps)) {}

void PluginManager::registerFactory(const juce::String& name, int32_t version, Factory factory)
{
    registry.emplace(std::make_pair(name, version), std::move(factory));
    live::noteSetChanged(); // a device may be served now
}

void PluginManager::update(const live::TransportState& transport, const live::LiveState& state)
{
    if (walked.revision != live::setRevision() || walked.state != &state)
        walkAll(transport, state);
    else
        walkServed(transport);
}

void PluginManager::walkAll(const live::TransportState& transport, const live::LiveState& state)
{
    served.clear();
    idleDevices.clear();
    for (const auto& [chainId, entry] : state.chainCache) {
        const std::shared_ptr<live::Chain> chain = entry.get();
        if (chain == nullptr)
            continue;
        updateChainDevices(*chain, transport);
        const auto uses = chain->updatePropertiesDevice();
        if (!uses.empty() && delegate != nullptr)
            delegate->propertiesDevicesUsed(uses);
        const bool serves = std::any_of(chain->devices.begin(), chain->devices.end(),
                                        [&](const auto& device) { return device && isServed(*device); });
        if (serves)
            served.push_back(chain);
        else
            for (const auto& device : chain->devices)
                if (device != nullptr)
                    idleDevices.insert(device.get());
    }

    for (auto it = instances.begin(); it != instances.end();) {
        const auto cached = state.deviceCache.find(uint64_t(it->first));
        if (cached == state.deviceCache.end() || cached->second.get() == nullptr)
            it = eraseInstance(it);
        else
            ++it;
    }
    // Taken after the walk: the plugins it made moved the revision.
    walked = {live::setRevision(), &state};
}

void PluginManager::walkServed(const live::TransportState& transport)
{
    // Nothing that decides which devices are served, which chains exist or
    // which Properties device a chain uses has changed since the last whole
    // walk: only the served chains have work, and the devices of other chains
    // only due notes to drop (they have no plugin to take them).
    for (const auto& weak : served)
        if (const auto chain = weak.lock())
            updateChainDevices(*chain, transport);
    const std::vector<live::Device*> holding = live::Device::holdingNotes(); // shrinks as notes are dropped
    for (live::Device* device : holding)
        if (idleDevices.count(device) != 0 && findPlugin(*device) == nullptr)
            device->dropDueNotes(transport);
}

std::map<int64_t, PluginManager::Instance>::iterator
PluginManager::eraseInstance(std::map<int64_t, Instance>::iterator it)
{
    // Which devices can draw changed.
    live::noteSetChanged();
    return instances.erase(it);
}

void PluginManager::updateChainDevices(const live::Chain& chain, const live::TransportState& transport)
{
    // By index, re-reading the list: a plugin's calls may change the chain
    // under the walk. A device is held only while its plugin runs; most
    // devices of a large set are Live's own and cost a look each.
    for (size_t index = 0; index < chain.devices.size(); ++index) {
        live::Device* const looked = chain.devices[index].get();
        if (looked == nullptr)
            continue;
        if (!isServed(*looked)) {
            // An inactive device's plugin takes its notes once it is active
            // again; without a plugin nobody ever will.
            if (findPlugin(*looked) == nullptr)
                looked->dropDueNotes(transport);
            continue;
        }
        const std::shared_ptr<live::Device> device = chain.devices[index];
        const std::shared_ptr<Plugin> plugin = getOrCreatePlugin(*device);
        if (plugin == nullptr) {
            if (findPlugin(*device) == nullptr)
                device->dropDueNotes(transport);
            continue;
        }
        if (device->classChanged) {
            plugin->reset();
            device->classChanged = false;
        }
        for (const auto& [name, modulator] : device->modulators)
            plugin->setModulator(name, modulator);
        plugin->setNotes(device->takeDueNotes(transport));
        for (const auto& param : device->params)
            if (param != nullptr)
                plugin->setParameter(param->name, param);
    }
}

bool PluginManager::isServed(const live::Device& device) const
{
    using live::DeviceRole;
    const bool videoRole = device.role == DeviceRole::Generator || device.role == DeviceRole::Instrument ||
                           device.role == DeviceRole::Effect;
    return videoRole && std::find(acceptedApps.begin(), acceptedApps.end(), device.app) != acceptedApps.end() &&
           device.isVideoDevice && device.deviceClass->isNotEmpty() && device.version != -1 && device.isActive;
}

std::shared_ptr<Plugin> PluginManager::getOrCreatePlugin(const live::Device& device)
{
    if (const auto it = instances.find(device.id); it != instances.end()) {
        if (it->second.className == device.deviceClass)
            return it->second.plugin;
        // The new class gets its plugin in the next frame.
        eraseInstance(it);
        return nullptr;
    }

    const auto factory = registry.find(std::make_pair(device.deviceClass, device.version));
    if (factory == registry.end())
        return nullptr;
    std::shared_ptr<Plugin> plugin;
    try {
        plugin = factory->second();
    } catch (const std::exception& error) {
        // A plugin that cannot be built (its shader fails, say) must not take
        // the frame down with it; the attempt repeats next frame.
        Console::write({ConsoleError, "Could not create plugin " + device.deviceClass->toStdString() + ": " +
                                          error.what()});
        return nullptr;
    }
    if (plugin == nullptr)
        return nullptr;
    plugin->id = device.id;
    plugin->path = device.path;
    instances[device.id] = Instance{device.deviceClass, plugin};
    live::noteSetChanged(); // the device can draw now
    if (delegate != nullptr)
        delegate->pluginCreated(plugin.get());
    return plugin;
}

std::shared_ptr<Plugin> PluginManager::findPlugin(const live::Device& device) const
{
    const auto it = instances.find(device.id);
    if (it == instances.end() || it->second.className != device.deviceClass)
        return nullptr;
    return it->second.plugin;
}

bool PluginManager::isTapKeyUsed(uint64_t key) const
{
    for (const auto& [id, instance] : instances)
        if (instance.plugin->usesTapKey(key))
            return true;
    return false;
}

bool PluginManager::anyTapKeyUsed() const
{
    return std::any_of(instances.begin(), instances.end(),
                       [](const auto& entry) { return !entry.second.plugin->sidechains.empty(); });
}

void PluginManager::resetAll()
{
    for (const auto& [id, instance] : instances)
        instance.plugin->reset();
}

} // namespace kestrava::foundation
