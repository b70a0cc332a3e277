#pragma once
// One track of the Live set (audio, MIDI, group, return or master) with its
// mixer values, routing, clips and its own device chain. Held by shared
// pointer; created by LiveState together with its chain, written by the track
// route, read by the compositor and the players, all on the main thread.
#include "foundation/live/Chain.h"
#include "foundation/live/Clip.h"
#include "foundation/live/ClipSlot.h"
#include "foundation/live/Watched.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrava::foundation::live {

enum class TrackType : int32_t { NotSet = 0, Audio = 1, Midi = 2, Group = 3, Return = 4, Master = 5 };

enum class CrossfadeAssign : int32_t { A = 0, None = 1, B = 2 };

class Track {
public:
    explicit Track(int64_t id) : id(id) {}

    float getVolume() const { return volume; }
    // A value that is not finite is refused; the previous volume stays.
    void setVolume(float newVolume);
    // Live's 0 dB fader position (0.85) gives 1.
    float getRelativeVolume() const { return volume / 0.85f; }

    static constexpr size_t sendCount = 16;

    // Watched: they decide whether the track could show a picture.
    Watched<std::vector<std::shared_ptr<ClipSlot>>> clipSlots;
    Watched<std::vector<std::shared_ptr<Clip>>> arrangementClips;
    Watched<int32_t> playingSlotIndex = 0;
    int64_t id;
    juce::String name = "not set";
    Watched<int64_t> inputRoutingTarget = 0;
    int32_t inputRoutingType = 6;
    juce::String inputRoutingChannel;
    int64_t outputRoutingTarget = 0;
    int32_t outputRoutingType = 6;
    juce::String outputRoutingChannel;
    bool arm = false;
    int32_t currentMonitoringState = 2;
    Watched<TrackType> type = TrackType::NotSet;
    Watched<std::shared_ptr<Chain>> deviceChain;
    bool muted = false;
    bool solo = false;
    bool mutedViaSolo = false;
    bool isGrouped = false;
    int64_t groupTrack = 0;
    CrossfadeAssign crossfadeAssign = CrossfadeAssign::None;
    float crossfader = 0.0f;
    std::array<float, sendCount> sends{};
    float volume = 1.0f;
};

} // namespace kestrava::foundation::live
