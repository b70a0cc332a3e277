#pragma once
// The engine's mirror of one Live set: tracks, chains, devices, clip slots and
// clips in caches by Live id, the ordered track lists, and the transport.
// Always held by shared pointer; the Connection owns the current one (and one
// being refreshed), the routes write into it, the frame engine reads it.
// Main thread only, no locks.
#include "foundation/Clock.h"
#include "foundation/StickyWeakPointer.h"
#include "foundation/live/Chain.h"
#include "foundation/live/Clip.h"
#include "foundation/live/ClipSlot.h"
#include "foundation/live/Device.h"
#include "foundation/live/Track.h"
#include "foundation/live/TransportState.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kestrava::foundation::live {

class LiveState {
public:
    // Also restarts the Note serials at 0.
    LiveState();
    ~LiveState();
    LiveState(const LiveState&) = delete;
    LiveState& operator=(const LiveState&) = delete;

    // The cached object, made with default fields on first mention or when
    // its entry was released. A new track comes with its device chain.
    std::shared_ptr<Track> getOrCreateTrack(int64_t id);
    std::shared_ptr<Chain> getOrCreateChain(int64_t id);
    std::shared_ptr<Device> getOrCreateDevice(int64_t id);
    std::shared_ptr<ClipSlot> getOrCreateClipSlot(int64_t id);
    std::shared_ptr<Clip> getOrCreateClip(int64_t id);
    // Null when the id was never mentioned or its entry was released.
    std::shared_ptr<Track> findTrack(int64_t id) const;

    // Id lists end at the first id 0; later ids are neither created nor listed.
    void setTracks(const std::vector<int64_t>& ids);
    void setReturnTracks(const std::vector<int64_t>& ids);
    void setMasterTrack(int64_t id);
    void setTrackClipSlots(Track& track, const std::vector<int64_t>& ids);
    void setTrackArrangementClips(Track& track, const std::vector<int64_t>& ids);
    // A device or chain that would make a rack contain itself is left out of
    // the list (with a console warning): such a loop would never be freed.
    void setChainDevices(Chain& chain, const std::vector<int64_t>& ids);
    void setDeviceChains(Device& device, const std::vector<int64_t>& ids);
    void setClipSlotClip(ClipSlot& clipSlot, int64_t id);
    void clearClipSlotClip(ClipSlot& clipSlot);

    // The first active video device, depth first through the tracks' chains
    // and their racks, into arbiterId; true when it changed, for the link to
    // tell the control surface.
    bool updateArbiter();
    // The search walks the whole set: messages only mark it due, and the
    // frame runs it once after applying them all. False when not due.
    void markArbiterDirty() { arbiterDirty = true; }
    bool updateArbiterIfDirty();

    // Feed the clock-offset filters with a remote time stamp; return the new
    // offset. A time that is not finite leaves the offset as it was.
    float updateSurfaceOffset(float surfaceTime);
    float updateDeviceOffset(float deviceTime);
    float surfaceTimeToApp(float surfaceTime) const { return surfaceTime + surfaceClockOffset; }
    float deviceTimeToApp(float deviceTime) const { return deviceTime + deviceClockOffset; }

    // The transport setters refuse values that are not finite (and tempos not
    // above 0), keeping the previous value, so beats and times stay finite.
    void setAppTimeAtBeat0(float appTime);
    // Returns whether the tempo was taken.
    bool setTempo(float tempo, float changeTime);
    void setStoppedBeat(float beat);
    float getTempo() const { return currentTempo; }
    float timeFromBeat(float beat) const;
    TransportState getTransportState() const;

    void updateDevices(const TransportState& transport);
    void clearAllNotes();

    // The cached devices whose role is Status, by id. They are told the frame
    // statistics twice a second: the ids are kept while the set's revision
    // stands still, so that a set of thousands of devices is not walked for
    // its handful of status devices.
    std::vector<std::shared_ptr<Device>> statusDevices() const;

    std::shared_ptr<Track> masterTrack;
    std::map<uint64_t, StickyWeakPointer<Track>> tracksCache;
    std::map<uint64_t, StickyWeakPointer<Clip>> clipCache;
    std::map<uint64_t, StickyWeakPointer<ClipSlot>> clipSlotCache;
    std::map<uint64_t, StickyWeakPointer<Device>> deviceCache;
    std::map<uint64_t, StickyWeakPointer<Chain>> chainCache;
    std::vector<std::shared_ptr<Track>> tracks;
    std::vector<std::shared_ptr<Track>> returnTracks;
    float appTimeAtBeat0 = 0.0f;
    float tempoChangeTime = 0.0f;
    int32_t signatureNumerator = 4;
    int32_t signatureDenominator = 4;
    float clipTriggerQuantization = 4.0f;
    bool playing = false;
    float stoppedBeat = 0.0f;
    bool loop = false;
    ClockOffsetFilter surfaceClockFilter;
    float surfaceClockOffset = 0.0f;
    ClockOffsetFilter deviceClockFilter;
    float deviceClockOffset = 0.0f;
    float currentTempo = 120.0f;
    int64_t arbiterId = 0;
    bool arbiterDirty = false;

    static constexpr int clockFilterWindow = 10;

private:
    struct StatusDevicesKept {
        uint64_t revision = 0; // never a revision: the first ask walks
        std::vector<uint64_t> ids;
    };
    mutable StatusDevicesKept statusKept;
};

} // namespace kestrava::foundation::live
