#pragma once
// A timeline of one video track put together from ranges of source tracks,
// as the clip players build it: ranges inserted at a time (later content
// moves on by the inserted length; inserting past the end leaves a gap),
// ranges stretched to a new length, several source files in one timeline,
// and look-up of what a composition time shows in logarithmic time, so that
// a loop repeated a thousand times costs nothing per frame.
// A plain value: build it on one thread, then share it read-only.
#include "platform/media/MediaTime.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct SourceTrack {
    std::string path;
    int trackIndex = -1; // -1: the file's first video track
    MediaTime duration;  // of the track; insertions beyond it are refused
};

struct TimeRange {
    MediaTime start, duration;
    MediaTime end() const { return start + duration; }
};

class Composition {
public:
    struct Segment {
        std::shared_ptr<const SourceTrack> source; // empty for a gap
        TimeRange sourceRange;                     // in the source's time
        TimeRange target;                          // in the composition's time
    };

    // False, with an error text, for a range that is invalid, empty, or not
    // inside the source track; the composition is then unchanged.
    bool insertTimeRange(const TimeRange& range, const std::shared_ptr<const SourceTrack>& source, const MediaTime& at,
                         std::string* error = nullptr);
    // The content of `range` now lasts `duration`; later content moves.
    bool scaleTimeRange(const TimeRange& range, const MediaTime& duration);

    MediaTime duration() const;
    const std::vector<Segment>& segments() const { return parts; }
    // The segment showing composition time `t`, or null in a gap or outside;
    // `sourceTime` is the source time shown there.
    const Segment* segmentAt(const MediaTime& t, MediaTime* sourceTime = nullptr) const;

    // The segment or gap holding `t`; null outside the composition.
    const Segment* partAt(const MediaTime& t) const;

private:
    size_t indexAt(const MediaTime& t) const; // first segment ending after t
    void splitAt(const MediaTime& t);
    void shiftFrom(size_t index, const MediaTime& by);

    std::vector<Segment> parts; // contiguous from 0, gaps as segments without source
};

} // namespace platform
