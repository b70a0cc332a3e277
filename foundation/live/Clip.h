#pragma once
// One Live clip as the control surface reports it, and its warp markers, which
// map a position in beats onto a position in the media file in seconds.
// The clip keeps its start marker and loop points as received (beats) and as
// seconds copies worked out when a value or the markers arrive; readers take
// the copies. Held by shared pointer; written by the clip and song routes,
// read by the players and the asset cache, all on the main thread.
#include "foundation/live/Watched.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrava::foundation::live {

enum class ClipPlayingMode : int32_t { NotSet = 0, Stopped = 1, Playing = 2, Triggered = 3 };

struct WarpMarker {
    float seconds = 0.0f; // position in the media file
    float beats = 0.0f;   // the beat that position plays at
};

class WarpMarkers {
public:
    // From Live's flat list: seconds, beats, seconds, beats, ... An unpaired
    // last value is ignored. Throws std::runtime_error for an unusable list,
    // including markers whose beats or seconds do not strictly ascend or that
    // are not finite: such a segment has no finite slope.
    explicit WarpMarkers(const std::vector<float>& values);

    struct Mapping {
        float seconds;
        float tempo; // beats per minute of the media at that point
    };
    Mapping beatToSeconds(float beat) const;
    // The two markers whose segment serves `beat`; a beat on an inner marker
    // belongs to the segment that ends there.
    std::pair<size_t, size_t> findSegment(float beat) const;
    WarpMarker getMarker(size_t index) const { return markers.at(index); }
    size_t size() const { return markers.size(); }

private:
    std::vector<WarpMarker> markers;
};

class Clip {
public:
    explicit Clip(int64_t id) : id(id) {}

    // Values that are not finite are refused and the previous value kept, so
    // no position or seconds copy ever becomes NaN or infinite.
    void setStartMarker(float beats);
    void setEndTime(float beats);
    void setLoopStart(float beats);
    void setLoopEnd(float beats);
    void setWarping(bool warping);
    void setWarpMarkers(const WarpMarkers& markers);

    bool hasWarpMarkers() const { return markers.has_value(); }
    // None while the clip does not warp, even when markers were received.
    const WarpMarkers* getWarpMarkers() const { return warping && markers ? &*markers : nullptr; }

    bool isWarping() const { return warping; }
    float getStartMarker() const { return startMarker; }
    float getEndTime() const { return endTime; }
    float getLoopStart() const { return loopStart; }
    float getLoopEnd() const { return loopEnd; }
    float getStartMarkerSeconds() const { return warping ? startMarkerSeconds : startMarker; }
    float getLoopStartSeconds() const { return loopStartSeconds; }
    float getLoopEndSeconds() const { return loopEndSeconds; }

    int64_t id;
    Watched<ClipPlayingMode> playingMode = ClipPlayingMode::NotSet; // Watched, as the file: whether it could show
    float playingModeBeat = 0.0f;
    std::string name = "no name";
    bool looping = false;
    Watched<std::string> filePath;
    bool muted = false;
    float startTime = 0.0f; // beats, no seconds copy
    bool isArrangementClip = false;

private:
    // The seconds copy of a beat value: mapped through the markers while the
    // clip warps, otherwise the value itself (positions of an unwarped clip
    // are seconds already).
    float toSeconds(float beats) const;
    bool setWithCopy(float beats, float& value, float& copy);

    bool warping = false;
    std::optional<WarpMarkers> markers;
    float startMarker = 0.0f;
    float endTime = 0.0f;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    float startMarkerSeconds = 0.0f;
    float loopStartSeconds = 0.0f;
    float loopEndSeconds = 0.0f;
};

} // namespace kestrava::foundation::live
