// Sections: the id caches and the loop checks between chains and devices;
// get-or-create and find by id; setting the lists (tracks, returns, master,
// clip slots, chain devices, device chains); the arbiter; clocks, tempo and
// the transport.
#include "foundation/live/LiveState.h"

#include "foundation/Console.h"

#include <algorithm>
#include <cmath>

namespace kestrava::foundation::live {

namespace {
template <typename T>
std::shared_ptr<T> getOrCreate(std::map<uint64_t, StickyWeakPointer<T>>& cache, int64_t id, bool* created = nullptr)
{
    // Keys order as unsigned numbers; ids arrive sign-extended from int32.
    const uint64_t key = static_cast<uint64_t>(id);
    auto entry = cache.find(key);
    if (entry != cache.end() && entry->second.get() != nullptr)
        return entry->second.get();
    auto object = std::make_shared<T>(id);
    if (entry == cache.end())
        cache.try_emplace(key, object);
    else
        entry->second.reset(object);
    if (created != nullptr)
        *created = true;
    // The objects known (a track an input names, the chains the plugin host serves) changed.
    noteSetChanged();
    return object;
}

template <typename T>
std::shared_ptr<T> find(const std::map<uint64_t, StickyWeakPointer<T>>& cache, int64_t id)
{
    const auto entry = cache.find(static_cast<uint64_t>(id));
    return entry != cache.end() ? entry->second.get() : nullptr;
}

// Calls `add` for each id up to the first 0.
template <typename Add>
void forListedIds(const std::vector<int64_t>& ids, Add&& add)
{
    for (const int64_t id : ids) {
        if (id == 0)
            break;
        add(id);
    }
}

template <typename T, typename Create>
std::vector<std::shared_ptr<T>> resolveIds(const std::vector<int64_t>& ids, Create&& create)
{
    std::vector<std::shared_ptr<T>> objects;
    forListedIds(ids, [&](int64_t id) { objects.push_back(create(id)); });
    return objects;
}

bool containsChain(const Device& device, const Chain* chain)
{
    return std::any_of(device.chains.begin(), device.chains.end(),
                       [chain](const std::shared_ptr<Chain>& c) { return c.get() == chain; });
}

std::vector<const Chain*> chainsOf(const Device& device)
{
    std::vector<const Chain*> chains;
    for (const auto& chain : device.chains)
        chains.push_back(chain.get());
    return chains;
}

// Whether listing `device` in `chain` would close a loop of shared pointers:
// some chain inside the device (at any depth) already holds the chain.
bool deviceContainsChain(const Device& device, const Chain& chain)
{
    return containsChain(device, &chain)
        || searchChains(
               chainsOf(device), [](const Device&) { return true; },
               [&chain](const Device& inner) { return containsChain(inner, &chain); });
}

bool chainContainsDevice(const Chain& chain, const Device& device)
{
    return searchChains(
        {&chain}, [](const Device&) { return true; }, [&device](const Device& inner) { return &inner == &device; });
}

void warnLoop(const juce::String& what)
{
    Console::write({ConsoleWarning, ("Ignored a rack that would contain itself: " + what).toStdString()});
}
} // namespace

LiveState::LiveState()
{
    Note::resetSerialCounter();
}

LiveState::~LiveState()
{
    noteSetChanged(); // what the frame kept of this set goes with it
    tracksCache.clear();
    deviceCache.clear();
    chainCache.clear();
}

std::shared_ptr<Track> LiveState::getOrCreateTrack(int64_t id)
{
    bool created = false;
    auto track = getOrCreate(tracksCache, id, &created);
    if (created)
        track->deviceChain = getOrCreateChain(id);
    return track;
}

std::shared_ptr<Chain> LiveState::getOrCreateChain(int64_t id)
{
    return getOrCreate(chainCache, id);
}

std::shared_ptr<Device> LiveState::getOrCreateDevice(int64_t id)
{
    return getOrCreate(deviceCache, id);
}

std::shared_ptr<ClipSlot> LiveState::getOrCreateClipSlot(int64_t id)
{
    return getOrCreate(clipSlotCache, id);
}

std::shared_ptr<Clip> LiveState::getOrCreateClip(int64_t id)
{
    return getOrCreate(clipCache, id);
}

std::shared_ptr<Track> LiveState::findTrack(int64_t id) const
{
    return find(tracksCache, id);
}

void LiveState::setTracks(const std::vector<int64_t>& ids)
{
    tracks = resolveIds<Track>(ids, [this](int64_t id) { return getOrCreateTrack(id); });
}

void LiveState::setReturnTracks(const std::vector<int64_t>& ids)
{
    returnTracks.clear();
    forListedIds(ids, [this](int64_t id) {
        auto track = getOrCreateTrack(id);
        track->type = TrackType::Return;
        returnTracks.push_back(std::move(track));
    });
}

void LiveState::setMasterTrack(int64_t id)
{
    masterTrack = getOrCreateTrack(id);
    masterTrack->type = TrackType::Master;
}

void LiveState::setTrackClipSlots(Track& track, const std::vector<int64_t>& ids)
{
    track.clipSlots = resolveIds<ClipSlot>(ids, [this](int64_t id) { return getOrCreateClipSlot(id); });
}

void LiveState::setTrackArrangementClips(Track& track, const std::vector<int64_t>& ids)
{
    track.arrangementClips = resolveIds<Clip>(ids, [this](int64_t id) { return getOrCreateClip(id); });
}

void LiveState::setChainDevices(Chain& chain, const std::vector<int64_t>& ids)
{
    std::vector<std::shared_ptr<Device>> devices;
    forListedIds(ids, [&](int64_t id) {
        auto device = getOrCreateDevice(id);
        if (deviceContainsChain(*device, chain))
            warnLoop("device " + juce::String(id) + " in chain " + juce::String(chain.id));
        else
            devices.push_back(std::move(device));
    });
    chain.devices = std::move(devices);
    markArbiterDirty();
}

void LiveState::setDeviceChains(Device& device, const std::vector<int64_t>& ids)
{
    device.chains.clear();
    forListedIds(ids, [&](int64_t id) {
        auto chain = getOrCreateChain(id);
        if (chainContainsDevice(*chain, device))
            warnLoop("chain " + juce::String(id) + " of device " + juce::String(device.id));
        else
            device.chains.push_back(std::move(chain));
    });
}

void LiveState::setClipSlotClip(ClipSlot& clipSlot, int64_t id)
{
    clipSlot.clip = getOrCreateClip(id);
}

void LiveState::clearClipSlotClip(ClipSlot& clipSlot)
{
    clipSlot.clip = nullptr;
}

bool LiveState::updateArbiterIfDirty()
{
    return arbiterDirty && updateArbiter();
}

bool LiveState::updateArbiter()
{
    arbiterDirty = false;
    int64_t found = 0;
    for (const auto& track : tracks) {
        if (track == nullptr || track->deviceChain == nullptr)
            continue;
        const bool hit = searchChains(
            {track->deviceChain.read().get()}, [](const Device& device) { return device.isRack; },
            [&found](const Device& device) {
                if (device.isRack || !device.isVideoDevice || !device.isActive)
                    return false;
                found = device.id;
                return true;
            });
        if (hit)
            break;
    }
    if (found == arbiterId)
        return false;
    arbiterId = found;
    return true;
}

float LiveState::updateSurfaceOffset(float surfaceTime)
{
    // The filter refuses a sample that is not finite and returns its last
    // estimate.
    surfaceClockOffset = surfaceClockFilter.addSample(clockFilterWindow, float(appTime() - double(surfaceTime)));
    return surfaceClockOffset;
}

float LiveState::updateDeviceOffset(float deviceTime)
{
    deviceClockOffset = deviceClockFilter.addSample(clockFilterWindow, float(appTime() - double(deviceTime)));
    return deviceClockOffset;
}

void LiveState::setAppTimeAtBeat0(float time)
{
    if (std::isfinite(time))
        appTimeAtBeat0 = time;
}

bool LiveState::setTempo(float tempo, float changeTime)
{
    // Beats are seconds times tempo and times are beats divided by it: a zero,
    // negative or non-finite tempo would make either meaningless.
    if (!std::isfinite(tempo) || !(tempo > 0.0f) || !std::isfinite(changeTime))
        return false;
    currentTempo = tempo;
    tempoChangeTime = changeTime;
    return true;
}

void LiveState::setStoppedBeat(float beat)
{
    if (std::isfinite(beat))
        stoppedBeat = beat;
}

float LiveState::timeFromBeat(float beat) const
{
    return float(double(appTimeAtBeat0) + double(beat) / (double(currentTempo) / 60.0));
}

TransportState LiveState::getTransportState() const
{
    float beat = stoppedBeat;
    if (playing) {
        // The song position 10 ms before this moment, never negative.
        const float elapsed = float(appTime() - 0.01) - appTimeAtBeat0;
        beat = std::max(0.0f, elapsed) * currentTempo / 60.0f;
    }
    return TransportState(beat, currentTempo, appTime(), playing);
}

void LiveState::updateDevices(const TransportState& transport)
{
    for (auto& [id, entry] : deviceCache)
        if (const auto& device = entry.get())
            device->update(transport);
}

std::vector<std::shared_ptr<Device>> LiveState::statusDevices() const
{
    // A device becomes a status device only by a write of its role, which
    // moves the revision; one released or no longer Status is skipped below.
    if (statusKept.revision != setRevision()) {
        statusKept.revision = setRevision();
        statusKept.ids.clear();
        for (const auto& [id, entry] : deviceCache)
            if (const auto& device = entry.get(); device && device->role == DeviceRole::Status)
                statusKept.ids.push_back(id);
    }
    std::vector<std::shared_ptr<Device>> devices;
    for (const uint64_t id : statusKept.ids) {
        const auto cached = deviceCache.find(id);
        if (cached == deviceCache.end())
            continue;
        if (auto device = cached->second.get(); device && device->role == DeviceRole::Status)
            devices.push_back(std::move(device));
    }
    return devices;
}

void LiveState::clearAllNotes()
{
    for (auto& [id, entry] : deviceCache)
        if (const auto& device = entry.get())
            device->clearNotes();
}

} // namespace kestrava::foundation::live
