#pragma once
// One device of a Live device chain: a video device (a Max for Live device
// that announces a plugin class), a Properties or Status device, or any other
// Live device or rack, whose rack chains are mirrored too. Held by shared
// pointer; written by the device routes, created by LiveState, read by the
// plugin host and the compositor, all on the main thread.
#include "foundation/live/DeviceParam.h"
#include "foundation/live/Note.h"
#include "foundation/live/TransportState.h"
#include "foundation/live/Watched.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrava::foundation::live {

class Chain;

enum class DeviceRole : int32_t { NotSet = 0, Generator = 1, Instrument = 2, Effect = 3, Properties = 4, Status = 5 };

class Device {
public:
    explicit Device(int64_t id) : id(id) {}
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::shared_ptr<DeviceParam> getOrCreateParam(const juce::String& name);
    std::shared_ptr<DeviceModulator> getOrCreateModulator(const juce::String& name);
    void clearParams() { params.clear(); }

    // Appends unless the buffer is full (the note is then dropped, with one
    // console warning until the buffer has room again) or the note's beat is
    // not finite (it could never fall due).
    void addNote(const std::shared_ptr<Note>& note);
    // Removes and returns the notes whose beat the transport has reached, in
    // arrival order. Called again with the very same transport (the same
    // frame), it returns that frame's due notes again, so a device served
    // twice in one frame hands its notes to its plugin both times.
    std::vector<std::shared_ptr<Note>> takeDueNotes(const TransportState& transport);
    // Forgets the notes whose beat the transport has reached: a device without
    // a plugin has nobody to take them, and they must not pile up.
    void dropDueNotes(const TransportState& transport);
    void clearNotes();
    const std::vector<std::shared_ptr<Note>>& pendingNotes() const { return noteBuffer; }
    // The devices of the process that hold notes, so that the plugin host
    // drops the due notes nobody takes without looking at every device of a
    // large set. Main thread, like the set.
    static const std::vector<Device*>& holdingNotes();
    // Per-frame hook; nothing to do for a device.
    void update(const TransportState&) {}

    // Notes arrive shortly before they fall due; thousands pending on one
    // device is a flood, and every device of a large set may get one.
    static constexpr size_t maxPendingNotes = 4096;

    // Watched: they decide whether a plugin serves the device and whether it can draw.
    Watched<std::vector<std::shared_ptr<Chain>>> chains; // a rack's chains, in order
    int64_t id;
    Watched<int32_t> app = -1;
    Watched<DeviceRole> role = DeviceRole::NotSet;
    Watched<juce::String> deviceClass;
    juce::String name;
    Watched<int32_t> version = -1;
    Watched<bool> isActive = false;
    Watched<bool> isVideoDevice = false;
    Watched<bool> isRack = false;
    bool isDrumRack = false;
    bool classChanged = false;
    DeviceParamList params;
    std::unordered_map<juce::String, std::shared_ptr<DeviceModulator>> modulators;
    juce::String path;

private:
    static constexpr size_t notListed = ~size_t(0);
    void listIfHolding();
    void unlistIfEmpty();

    std::vector<std::shared_ptr<Note>> noteBuffer;
    size_t listedAt = notListed; // place in holdingNotes()
    std::optional<TransportState> lastDueTransport;
    std::vector<std::shared_ptr<Note>> lastDueNotes;
    bool overflowReported = false;
};

} // namespace kestrava::foundation::live
