#include "foundation/live/Chain.h"

#include "foundation/Connection.h"
#include "foundation/LiveEngineBase.h"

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
    std::vector<std::shared_ptr<Device>> dying = std::move(devices);
    while (!dying.empty()) {
        std::shared_ptr<Device> device = std::move(dying.back());
        dying.pop_back();
        if (device == nullptr || device.use_count() != 1)
            continue;
        for (auto& chain : device->chains)
            if (chain != nullptr && chain.use_count() == 1)
                for (auto& inner : chain->devices)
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

void Chain::updatePropertiesDevice()
{
    const std::shared_ptr<Device> used = firstActivePropertiesDevice();
    if (used == nullptr)
        return;
    int32_t activeCount = 0;
    for (const auto& device : devices)
        if (device != nullptr && isActiveProperties(*device))
            ++activeCount;
    if (used == usedPropertiesDevice && activeCount == activePropertiesCount)
        return;

    if (Connection* connection = LiveEngineBase::getConnection())
        for (const auto& device : devices)
            if (device != nullptr && device->role == DeviceRole::Properties)
                connection->sendResponse(device->id, "used", device == used ? 1 : 0, true);
    activePropertiesCount = activeCount;
    usedPropertiesDevice = used;
}

} // namespace kestrava::foundation::live
