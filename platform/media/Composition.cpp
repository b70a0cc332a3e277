/*
 * Edits and queries a timeline of segments that lie end to end from zero, where a segment without
 * a source is a gap. Edits first cut at the times they need with splitAt, then work on whole
 * segments and move the later ones with shiftFrom, so the list stays in order. The lookups depend
 * on that order, because indexAt is a binary search over the segments' ends.
 */
#include "platform/media/Composition.h"

#include <algorithm>

namespace platform {
namespace {

// The source time shown at `offset` into a segment, exact when the segment
// is not stretched.
MediaTime sourceOffset(const Composition::Segment& s, const MediaTime& offset)
{
    if (s.sourceRange.duration == s.target.duration)
        return s.sourceRange.start + offset;
    // For 4 seconds of source shown in 2, the ratio is 2, so an offset of 0.5 lands 1 second into
    // the source range.
    const double ratio = s.sourceRange.duration.seconds() / s.target.duration.seconds();
    // Stretched times are rounded to microseconds, or finer when the source is.
    const int32_t scale = std::max({s.sourceRange.start.timescale, s.sourceRange.duration.timescale, 1000000});
    return s.sourceRange.start + MediaTime::fromSeconds(offset.seconds() * ratio, scale);
}

bool positive(const MediaTime& t) { return t.valid && t > MediaTime::zero(); }

} // namespace

MediaTime Composition::duration() const
{
    return parts.empty() ? MediaTime::zero() : parts.back().target.end();
}

// An end belongs to the following segment: with segments from 0 to 2 and 2 to 5, time 2 gives
// index 1. From 5 on the result is parts.size(), which callers must check before indexing.
size_t Composition::indexAt(const MediaTime& t) const
{
    return size_t(std::upper_bound(parts.begin(), parts.end(), t,
                                   [](const MediaTime& time, const Segment& s) { return time < s.target.end(); }) -
                  parts.begin());
}

void Composition::splitAt(const MediaTime& t)
{
    const size_t i = indexAt(t);
    // A time on an existing boundary or past the end needs no cut, so no empty segments arise.
    if (i >= parts.size() || parts[i].target.start >= t)
        return;
    Segment left = parts[i], right = parts[i];
    const MediaTime offset = t - left.target.start;
    left.target.duration = offset;
    right.target.start = t;
    right.target.duration = parts[i].target.end() - t;
    if (left.source) {
        // Both halves use this one rounded cut, so they meet exactly in the source.
        const MediaTime cut = sourceOffset(parts[i], offset);
        left.sourceRange.duration = cut - left.sourceRange.start;
        right.sourceRange.start = cut;
        right.sourceRange.duration = parts[i].sourceRange.end() - cut;
    }
    // Overwritten only now, since both halves are worked out from the uncut segment.
    parts[i] = left;
    parts.insert(parts.begin() + long(i) + 1, right);
}

void Composition::shiftFrom(size_t index, const MediaTime& by)
{
    for (size_t i = index; i < parts.size(); ++i)
        parts[i].target.start = parts[i].target.start + by;
}

bool Composition::insertTimeRange(const TimeRange& range, const std::shared_ptr<const SourceTrack>& source,
                                  const MediaTime& at, std::string* error)
{
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    if (!source)
        return fail("no source track");
    // The refusals come before the first change, so a failed insert leaves the timeline as it was.
    if (!range.start.valid || !positive(range.duration) || !at.valid || at < MediaTime::zero())
        return fail("invalid time range");
    if (range.start < MediaTime::zero() || (source->duration.valid && range.end() > source->duration))
        return fail("time range outside the source track");

    const MediaTime end = duration();
    // Inserting past the end fills the distance with a gap: at 8 in a timeline of 5, the gap runs
    // from 5 to 8.
    if (at > end)
        parts.push_back(Segment{nullptr, {}, {end, at - end}});
    splitAt(at);
    const size_t i = indexAt(at);
    const size_t insertAt = i < parts.size() && parts[i].target.start < at ? i + 1 : i;
    // Makes room before the insertion; done afterwards from the same index, it would move the new
    // segment too.
    shiftFrom(insertAt, range.duration);
    parts.insert(parts.begin() + long(insertAt), Segment{source, range, {at, range.duration}});
    return true;
}

bool Composition::scaleTimeRange(const TimeRange& range, const MediaTime& newDuration)
{
    if (!range.start.valid || !positive(range.duration) || !positive(newDuration) || range.start < MediaTime::zero() ||
        range.end() > duration())
        return false;
    // After both cuts the range consists of whole segments. Only their target times change below;
    // the source ranges stay, and the new proportion between the two is what sourceOffset reads as
    // the stretch.
    splitAt(range.start);
    splitAt(range.end());
    const size_t first = indexAt(range.start);
    const double factor = newDuration.seconds() / range.duration.seconds();
    MediaTime cursor = range.start;
    size_t i = first;
    for (; i < parts.size() && parts[i].target.start < range.end(); ++i) {
        // Tested against the old times, before this segment is moved. Scaling two 1-second pieces
        // to 3 seconds in all gives the first 1.5, and the last gets the remaining 1.5.
        const bool lastInside = parts[i].target.end() >= range.end();
        // The last piece takes what rounding left, so the range ends exactly.
        const MediaTime length = lastInside ? range.start + newDuration - cursor
                                            : MediaTime::fromSeconds(parts[i].target.duration.seconds() * factor,
                                                                     parts[i].target.duration.timescale);
        parts[i].target.start = cursor;
        parts[i].target.duration = length;
        cursor = cursor + length;
    }
    // When the range shrinks the difference is negative and the later segments move earlier.
    shiftFrom(i, newDuration - range.duration);
    return true;
}

// Returns gaps as well, unlike segmentAt. The pointer refers to an element of the list, so it
// should not be kept across an edit.
const Composition::Segment* Composition::partAt(const MediaTime& t) const
{
    if (!t.valid || t < MediaTime::zero())
        return nullptr;
    const size_t i = indexAt(t);
    return i < parts.size() ? &parts[i] : nullptr;
}

const Composition::Segment* Composition::segmentAt(const MediaTime& t, MediaTime* sourceTime) const
{
    if (!t.valid || t < MediaTime::zero())
        return nullptr;
    const size_t i = indexAt(t);
    if (i >= parts.size() || !parts[i].source)
        return nullptr;
    // Written only when a segment with a source is found; otherwise the caller's value stays as it
    // was.
    if (sourceTime)
        *sourceTime = sourceOffset(parts[i], t - parts[i].target.start);
    return &parts[i];
}

} // namespace platform
