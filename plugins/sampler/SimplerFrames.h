#pragma once
// What a note shows: the one rule both video samplers follow (Simpler's
// engines and SimplerHap). From the device's settings, the movie, a note (with
// its note-off) and the moment, each playback mode gives the frame to show,
// its opacity and the playback speed; the samplers only draw the frame or
// steer a player towards it. Mode 0 plays a note at its pitch under an
// envelope, within a part of the region that may loop; mode 1 plays the
// region from the latest note; mode 2 cuts the region into slices and the
// note picks one (note 36 the first).
//
// Time runs on the application clock from each note's start, so a note plays
// at its own pace. Fades are in beats of Live's tempo, except the fade
// towards the end of the region or slice, which counts seconds of the movie.
// Modes 0 and 2 compute in single precision, mode 1 in double.
//
// Settings, notes and tempos come from the network, the movie from a file:
// every input gives a defined result. A tempo that is not above 0 counts as
// 120; a movie without frames, a "bpm" not above 0 with warp, fewer than one
// slice, or any position that is not a number or does not fit an int shows
// nothing (frame -1); a fade of no length is a step.
// Pure: no clock, no GL, no state but the loop a voice carries in and out.
#include "foundation/live/Note.h"
#include "foundation/live/TransportState.h"

#include <cstdint>

// Frames [start, end) of the movie.
struct SimplerRegion {
    int start = -1;
    int end = -1; // excluded
};

// frame -1: nothing to show (opacity and speed are 0 then). speed: playback
// rate relative to the movie's own.
struct SimplerFrame {
    int frame = -1;
    float opacity = 0.0f;
    float speed = 0.0f;
};

// Seconds of the movie.
struct SimplerLoopPoints {
    float playStart = 0.0f;
    float loopStartTime = 0.0f;
    float playEnd = 0.0f;
    float loopDuration = 0.0f;
};

// What the rule needs of the movie.
struct SimplerMovie {
    float frameRate = 0.0f;
    int frameCount = 0;
    double duration = 0.0; // seconds
};

// The part of the region a voice plays (mode 0), as fractions: from loopStart
// for length of the region; with loop on, its last loopLength repeats.
struct SimplerLoop {
    bool loop = false;
    float loopStart = 0.0f;
    float loopLength = 1.0f;
    float length = 1.0f;

    bool operator==(const SimplerLoop& o) const
    {
        return loop == o.loop && loopStart == o.loopStart && loopLength == o.loopLength && length == o.length;
    }
};

// The device's settings that decide what a note shows.
struct SimplerPlayback {
    int32_t playbackMode = 1;  // 0 voices, 1 single, 2 slices
    int32_t triggerMode = 1;   // 1: in modes 1 and 2 a note-off fades out
    int32_t sliceBy = 0;       // 0: slices of sliceBeats beats; 1: sliceRegions equal slices
    int32_t slicePlayback = 0; // 0 stop at the slice's end, 1 play on to the region's end, 2 hold its last frame
    float fadeInTime = 0.0f;   // beats
    float fadeOutTime = 0.0f;  // seconds of the movie before the end; beats after a note-off
    float sliceBeats = 1.0f;
    int32_t sliceRegions = 0;
    float velocityOpacity = 0.0f; // 0: every note at full opacity; 1: its velocity / 127
    bool warp = false;            // speed follows Live's tempo against bpm
    int32_t bpm = 120;
    SimplerLoop loop;             // what a sounding voice takes at its next wrap
};

namespace simpler_frames {

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

// Modes 1 and 2 (by playbackMode): the latest note and its note-off, if any.
SimplerFrame latestNote(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                        const Note& current, const Note* release, const TransportState& now);
SimplerFrame single(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                    const Note& current, const Note* release, const TransportState& now);
SimplerFrame slice(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                   const Note& current, const Note* release, const TransportState& now);

SimplerLoopPoints loopPoints(const SimplerMovie& movie, const SimplerRegion& region, const SimplerLoop& loop);
// Mode 0, one voice: `level` is its envelope's value at `now` (the note's
// mixed velocity included); `loop` is the voice's copy of the loop settings
// and `loopOffset` the seconds its wraps took off, both moved by a wrap.
SimplerFrame voice(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                   const Note& note, float level, SimplerLoop& loop, float& loopOffset, const TransportState& now);

} // namespace simpler_frames
