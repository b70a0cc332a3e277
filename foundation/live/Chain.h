#pragma once
// A device chain: a track's own chain (it carries the track's Live id) or one
// chain of a rack device. Held by shared pointer; written by the chain route
// and LiveState, read by the compositor and the plugin host, main thread only.
#include "foundation/live/Device.h"
#include "foundation/live/Watched.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kestrava::foundation::live {

// Whether a Properties device is the one in use, for the device to be told.
struct PropertiesDeviceUse {
    int64_t deviceId;
    bool used;

    bool operator==(const PropertiesDeviceUse& other) const
    {
        return deviceId == other.deviceId && used == other.used;
    }
};

class Chain {
public:
    explicit Chain(int64_t id) : id(id) {}
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    float getVolume() const { return volume; }
    // A value that is not finite is refused; the previous volume stays.
    void setVolume(float newVolume);

    // Whether this chain, or a chain of a rack inside it, holds a video
    // instrument or effect.
    bool hasVideoDevice() const;
    // The first active Properties device in chain order, or null.
    std::shared_ptr<Device> firstActivePropertiesDevice() const;
    // Whenever the first active Properties device or the number of active
    // ones changed: every Properties device of the chain in chain order, used
    // for the first active one only, for the caller to tell them. Empty
    // otherwise, and while none is active. Called once per frame by the
    // plugin host.
    std::vector<PropertiesDeviceUse> updatePropertiesDevice();

    int64_t id;
    Watched<std::vector<std::shared_ptr<Device>>> devices;
    bool muted = false;
    bool solo = false;
    bool mutedViaSolo = false;
    std::shared_ptr<Device> usedPropertiesDevice;
    int32_t activePropertiesCount = -1;
    float volume = 1.0f;
};

// Depth first through `start` and the chains of the devices inside, in chain
// order, calling `visit` for every device until it returns true. A device's
// chains are entered when `enter` says so. Ids come from the peer, so nesting
// may be deep or even circular: the walk keeps its own stack and enters each
// chain once.
template <typename Enter, typename Visit>
bool searchChains(const std::vector<const Chain*>& start, Enter&& enter, Visit&& visit)
{
    std::vector<std::pair<const Chain*, size_t>> stack;
    for (auto chain = start.rbegin(); chain != start.rend(); ++chain)
        if (*chain != nullptr)
            stack.emplace_back(*chain, 0);
    std::unordered_set<const Chain*> entered;
    while (!stack.empty()) {
        const Chain* chain = stack.back().first;
        const size_t index = stack.back().second++;
        if (index == 0 && !entered.insert(chain).second) {
            stack.pop_back();
            continue;
        }
        if (index >= chain->devices.size()) {
            stack.pop_back();
            continue;
        }
        const Device* device = chain->devices[index].get();
        if (device == nullptr)
            continue;
        if (visit(*device))
            return true;
        if (enter(*device))
            for (auto inner = device->chains.rbegin(); inner != device->chains.rend(); ++inner)
                if (*inner != nullptr)
                    stack.emplace_back(inner->get(), 0);
    }
    return false;
}

} // namespace kestrava::foundation::live
