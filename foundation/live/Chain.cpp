/*
 * Takes nested chains apart and finds the devices of a chain that matter for video or properties.
 * hasVideoDevice looks through nested racks, while the Properties methods look at this chain's own
 * devices only. updatePropertiesDevice compares what it finds with what its last report stored.
 */
#include "foundation/live/Chain.h"

#include <cmath>

namespace kestrava::foundation::live {

namespace {
bool isActiveProperties(const Device& device)
{
    return device.role == DeviceRole::Properties && device.isActive;
}
} // namespace

Chain::~Chain()
{
    // Rack nests come from the peer and can be thousands deep: take apart what
    // dies with this chain one level at a time, not through nested destructors.
    std::vector<std::shared_ptr<Device>> dying = devices.take();
    while (!dying.empty()) {
        // Moved out, not copied, so a count of 1 means nobody else owns the device: its chains can
        // be emptied before it dies at the end of the pass.
        std::shared_ptr<Device> device = std::move(dying.back());
        dying.pop_back();
        if (device == nullptr || device.use_count() != 1)
            continue;
        for (const auto& chain : device->chains)
            if (chain != nullptr && chain.use_count() == 1)
                for (auto& inner : chain->devices.take())
                    dying.push_back(std::move(inner));
    }
}

void Chain::setVolume(float newVolume)
{
    if (std::isfinite(newVolume))
        volume = newVolume;
}

bool Chain::hasVideoDevice() const
{
    return searchChains(
        {this}, [](const Device& device) { return device.isRack; },
        [](const Device& device) {
            // A rack never counts itself, whatever its role; only what sits in its chains can.
            return !device.isRack && (device.role == DeviceRole::Instrument || device.role == DeviceRole::Effect);
        });
}

std::shared_ptr<Device> Chain::firstActivePropertiesDevice() const
{
    for (const auto& device : devices)
        if (device != nullptr && isActiveProperties(*device))
            return device;
    return nullptr;
}

std::vector<PropertiesDeviceUse> Chain::updatePropertiesDevice()
{
    const std::shared_ptr<Device> used = firstActivePropertiesDevice();
    if (used == nullptr)
        return {};
    int32_t activeCount = 0;
    for (const auto& device : devices)
        if (device != nullptr && isActiveProperties(*device))
            ++activeCount;
    // The count starts at -1, so the first active device is always reported. With Properties
    // devices A and B active and C inactive, the list is A true, B false, C false.
    if (used == usedPropertiesDevice && activeCount == activePropertiesCount)
        return {};

    std::vector<PropertiesDeviceUse> uses;
    for (const auto& device : devices)
        if (device != nullptr && device->role == DeviceRole::Properties)
            uses.push_back({device->id, device == used});
    activePropertiesCount = activeCount;
    usedPropertiesDevice = used;
    return uses;
}

} // namespace kestrava::foundation::live
