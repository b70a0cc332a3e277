/*
 * Turns positions in beats into seconds of the media file and stores the result beside the
 * original. WarpMarkers checks its list once, on construction, so later lookups can divide by a
 * segment's length without checking. The start marker and loop setters go through toSeconds and
 * change nothing unless both forms are finite.
 */
#include "foundation/live/Clip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrava::foundation::live {

WarpMarkers::WarpMarkers(const std::vector<float>& values)
{
    if (values.empty())
        throw std::runtime_error("Warp markers not found.");
    if (values.size() == 1) {
        if (values[0] == -1.0f)
            throw std::runtime_error("Warp markers file contains invalid info.");
        if (values[0] == -2.0f)
            throw std::runtime_error("Warp markers not found.");
        throw std::runtime_error("Warp markers invalid.");
    }
    // Two or three values make only one marker, and a segment needs two.
    if (values.size() < 4)
        throw std::runtime_error("Warp markers invalid.");

    for (size_t i = 0; i + 1 < values.size(); i += 2)
        markers.push_back({values[i], values[i + 1]});

    // Every segment must have a finite, positive slope and a finite tempo, or
    // a beat mapped through it would become NaN or infinite.
    for (size_t i = 0; i < markers.size(); ++i) {
        if (!std::isfinite(markers[i].seconds) || !std::isfinite(markers[i].beats))
            throw std::runtime_error("Warp markers invalid.");
        if (i == 0)
            continue;
        const float slope = (markers[i].seconds - markers[i - 1].seconds) / (markers[i].beats - markers[i - 1].beats);
        // The tests are negated so that NaN fails them too. Beats are checked apart from the slope
        // because two descending steps still divide to a positive one: -1 s over -2 beats gives
        // 0.5.
        if (!(markers[i].beats > markers[i - 1].beats) || !(slope > 0.0f) || !std::isfinite(slope)
            || !std::isfinite(60.0f / slope))
            throw std::runtime_error("Warp markers invalid.");
    }
}

std::pair<size_t, size_t> WarpMarkers::findSegment(float beat) const
{
    const size_t count = markers.size();
    // Beats outside the markers use the nearest segment, its line extended.
    if (!(beat > markers.front().beats))
        return {0, 1};
    if (beat > markers.back().beats)
        return {count - 2, count - 1};
    // Beats ascend strictly (the constructor saw to it), so the first marker
    // at or above the beat ends its segment.
    const auto at = std::lower_bound(markers.begin(), markers.end(), beat,
                                     [](const WarpMarker& m, float b) { return m.beats < b; });
    // The beat is past the first marker and not past the last here, so i is at least 1 and in
    // range. With markers at beats 0, 4 and 8, beat 4 gives {0, 1} and beat 5 gives {1, 2}.
    const size_t i = size_t(at - markers.begin());
    return {i - 1, i};
}

WarpMarkers::Mapping WarpMarkers::beatToSeconds(float beat) const
{
    const auto [first, second] = findSegment(beat);
    const WarpMarker& d = markers[first];
    const WarpMarker& e = markers[second];
    const float slope = (e.seconds - d.seconds) / (e.beats - d.beats);
    // Markers at 0 s, beat 0 and 2 s, beat 4 give a slope of 0.5: beat 6 maps to 3 s, at a tempo
    // of 120.
    return {(beat - d.beats) * slope + d.seconds, 60.0f / slope};
}

float Clip::toSeconds(float beats) const
{
    if (warping && markers)
        return markers->beatToSeconds(beats).seconds;
    return beats;
}

bool Clip::setWithCopy(float beats, float& value, float& copy)
{
    // A far extrapolation of a finite beat can still overflow.
    const float seconds = toSeconds(beats);
    if (!std::isfinite(beats) || !std::isfinite(seconds))
        return false;
    value = beats;
    copy = seconds;
    return true;
}

void Clip::setStartMarker(float beats)
{
    setWithCopy(beats, startMarker, startMarkerSeconds);
}

void Clip::setEndTime(float beats)
{
    if (std::isfinite(beats))
        endTime = beats;
}

void Clip::setLoopStart(float beats)
{
    setWithCopy(beats, loopStart, loopStartSeconds);
}

void Clip::setLoopEnd(float beats)
{
    setWithCopy(beats, loopEnd, loopEndSeconds);
}

void Clip::setWarping(bool newWarping)
{
    warping = newWarping;
    // Without markers toSeconds returns the beat value whether the clip warps or not, so the
    // stored copy still holds.
    if (markers)
        setWithCopy(startMarker, startMarker, startMarkerSeconds);
}

void Clip::setWarpMarkers(const WarpMarkers& newMarkers)
{
    auto previous = std::move(markers);
    // toSeconds reads the member, so the new markers must be in place before the copies are worked
    // out. All three results are tested before one is stored, so a refusal leaves the clip as it
    // was.
    markers = newMarkers;
    const float start = toSeconds(startMarker);
    const float loopStartCopy = toSeconds(loopStart);
    const float loopEndCopy = toSeconds(loopEnd);
    if (!std::isfinite(start) || !std::isfinite(loopStartCopy) || !std::isfinite(loopEndCopy)) {
        markers = std::move(previous);
        return;
    }
    startMarkerSeconds = start;
    loopStartSeconds = loopStartCopy;
    loopEndSeconds = loopEndCopy;
}

} // namespace kestrava::foundation::live
