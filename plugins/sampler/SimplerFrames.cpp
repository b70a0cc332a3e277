#include "plugins/sampler/SimplerFrames.h"

#include "plugins/InstrumentNotes.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace simpler_frames {

namespace {

constexpr SimplerFrame nothing{-1, 0.0f, 0.0f};
constexpr double infinity = std::numeric_limits<double>::infinity();

using instrument_notes::pitchRatio;

// Live never sends such a tempo, but a note's transport is outside input.
double tempoOf(const TransportState& now)
{
    return std::isfinite(now.tempo) && now.tempo > 0.0f ? double(now.tempo) : 120.0;
}

bool playable(const SimplerMovie& movie)
{
    return std::isfinite(movie.frameRate) && movie.frameRate > 0.0f && movie.frameCount > 0 &&
           std::isfinite(movie.duration) && movie.duration > 0.0;
}

// NaN shows nothing rather than everything.
double clamp01(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }

std::optional<int> toInt(double x)
{
    if (!std::isfinite(x) || x < double(std::numeric_limits<int>::lowest()) ||
        x > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(x);
}

// How far a fade of `length` seconds has come `x` seconds into it (or before
// its end). Without a length it is a step: fully in from 0 on, out before.
double fade(double x, double length)
{
    if (length > 0.0)
        return x / length;
    return x >= 0.0 ? infinity : -infinity;
}

// After a note-off the picture fades over fadeOutTime beats of the movie's
// own time; one that stands still (a held frame, speed 0) does not fade.
double releaseFade(double sinceRelease, double speed, double fadeOutTime, double tempo)
{
    if (speed == 0.0)
        return 1.0;
    return 1.0 - fade(sinceRelease * speed, fadeOutTime * 60.0 / tempo);
}

// The opacity of modes 1 and 2: `played` and `remaining` are seconds of the
// movie since the note and up to the end it plays towards.
double latestNoteOpacity(const SimplerPlayback& settings, const Note& current, const Note* release,
                         const TransportState& now, double speed, double played, double remaining)
{
    const double tempo = tempoOf(now);
    const double in = fade(played, double(settings.fadeInTime) * 60.0 / tempo);
    double out = fade(remaining, double(settings.fadeOutTime));
    if (settings.triggerMode == 1 && release != nullptr)
        out = std::min(out, releaseFade(now.time - release->trigger.time, speed, settings.fadeOutTime, tempo));
    return instrument_notes::velocityOpacity(current.velocity, settings.velocityOpacity) * clamp01(std::min(in, out));
}

// The warped speed, or none without a movie tempo to warp against.
std::optional<double> warpRate(const SimplerPlayback& settings, const TransportState& now)
{
    if (!settings.warp)
        return 1.0;
    if (settings.bpm <= 0)
        return std::nullopt;
    return tempoOf(now) / double(settings.bpm);
}

} // namespace

SimplerFrame latestNote(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                        const Note& current, const Note* release, const TransportState& now)
{
    return settings.playbackMode == 2 ? slice(settings, movie, region, current, release, now)
                                      : single(settings, movie, region, current, release, now);
}

SimplerFrame single(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                    const Note& current, const Note* release, const TransportState& now)
{
    const auto warped = warpRate(settings, now);
    if (!playable(movie) || !warped)
        return nothing;
    const double s = settings.warp ? *warped : pitchRatio(current.noteNumber);
    const double e = (now.time - current.trigger.time) * s;
    const auto frame = toInt(std::round(region.start + double(movie.frameRate) * e));
    if (!frame || *frame < 0 || *frame >= region.end)
        return nothing;
    // Up to the region's end, counted from where the region starts.
    const double remaining = movie.duration * (double(region.end - region.start) / movie.frameCount) - e;
    const double opacity = latestNoteOpacity(settings, current, release, now, s, e, remaining);
    return {*frame, float(opacity), float(s)};
}

SimplerFrame slice(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                   const Note& current, const Note* release, const TransportState& now)
{
    const auto warped = warpRate(settings, now);
    if (!playable(movie) || !warped || (settings.sliceBy == 1 && settings.sliceRegions < 1))
        return nothing;
    const float fps = movie.frameRate, frames = float(movie.frameCount), duration = float(movie.duration);
    const float S = float(region.start), E = float(region.end);
    float L; // frames of a slice
    if (settings.sliceBy == 1) {
        L = (E - S) / float(settings.sliceRegions);
    } else {
        const float beatsAt = settings.warp ? float(settings.bpm) : 120.0f;
        const float framesPerBeat = frames / (duration / (60.0f / beatsAt));
        L = framesPerBeat * settings.sliceBeats;
    }
    float s = float(*warped);
    const float e = s * float(now.time - current.trigger.time);
    const float o = float(current.noteNumber - 36) * L;
    auto frame = toInt(std::roundf(fps * e + S + o));
    const auto sliceEnd =
        settings.slicePlayback == 1 ? std::optional<int>(region.end) : toInt(std::trunc(S + L + o - 1.0f));
    if (!frame || !sliceEnd)
        return nothing;
    if (settings.slicePlayback == 2 && *frame >= *sliceEnd) {
        frame = sliceEnd;
        s = 0.0f;
    }
    // The region's end is excluded here too: a note past the last slice shows nothing.
    if (*frame < region.start || *frame > *sliceEnd || *frame >= region.end)
        return nothing;
    float remaining;
    if (settings.slicePlayback == 0)
        remaining = duration * (L / frames) - e;
    else if (settings.slicePlayback == 1)
        remaining = duration * ((E - S - o) / frames) - e; // to the region's end
    else
        remaining = std::numeric_limits<float>::infinity();
    const float opacity = float(latestNoteOpacity(settings, current, release, now, s, e, remaining));
    return {*frame, opacity, s};
}

SimplerLoopPoints loopPoints(const SimplerMovie& movie, const SimplerRegion& region, const SimplerLoop& loop)
{
    const float fps = movie.frameRate;
    const float regionStart = float(region.start) / fps, regionEnd = float(region.end) / fps;
    const float regionDuration = float(region.end - region.start) / fps;
    SimplerLoopPoints p;
    p.playStart = regionStart + loop.loopStart * regionDuration;
    p.loopStartTime = regionStart + (loop.loopStart + loop.length - loop.length * loop.loopLength) * regionDuration;
    p.playEnd = std::min(regionStart + (loop.loopStart + loop.length) * regionDuration, regionEnd);
    p.loopDuration = p.playEnd - p.loopStartTime;
    return p;
}

SimplerFrame voice(const SimplerPlayback& settings, const SimplerMovie& movie, const SimplerRegion& region,
                   const Note& note, float level, SimplerLoop& loop, float& loopOffset, const TransportState& now)
{
    const auto warped = warpRate(settings, now);
    if (!playable(movie) || !warped)
        return nothing;
    const float s = float(pitchRatio(note.noteNumber)) * float(*warped);
    SimplerLoopPoints points = loopPoints(movie, region, loop);
    const float p = points.playStart + s * float(now.time - note.trigger.time);
    float position = p;
    if (loop.loop) {
        const float q = p - loopOffset;
        if (q > points.playEnd) {
            // The overshoot is measured in the loop that ran; the next loop
            // takes the settings of now.
            const float m = points.loopDuration == 0.0f ? 0.0f : std::fmod(q - points.playEnd, points.loopDuration);
            if (!(loop == settings.loop)) {
                loop = settings.loop;
                points = loopPoints(movie, region, loop);
            }
            loopOffset = p - (points.loopStartTime + m);
            position = points.loopStartTime + m;
        } else {
            position = q;
        }
    }
    if (!(position >= points.playStart) || position >= points.playEnd)
        return nothing;
    const auto frame = toInt(std::roundf(position * movie.frameRate));
    if (!frame || *frame < region.start || *frame >= region.end)
        return nothing;
    return {*frame, level, s};
}

} // namespace simpler_frames
