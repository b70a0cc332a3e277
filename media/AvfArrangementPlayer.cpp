/*
 * Turns clip lists into timeline segments and keeps two players in step with the transport.
 * updateClips() splits the clips by warping and gives each list to rebuild(), which compares
 * hashes, waits for movies, then builds a composition and its player item. sync() turns the beat
 * into a time on each timeline and notes which composition has a segment there; updateTexture()
 * takes its picture from the player so marked. Hash, pending wait and unsettled movies are kept
 * per kind, so a change to one kind does not rebuild the other. The warped timeline also depends
 * on buildTempo, which updateClips() records and sync() reads.
 */
#include "media/AvfArrangementPlayer.h"

#include "foundation/Console.h"
#include "media/AssetCache.h"
#include "media/AvfVideoAsset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::live::Clip;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TransportState;
using kestrava::foundation::live::WarpMarkers;
using platform::MediaTime;

namespace {

uint64_t floatHash(float f)
{
    // 0.0 and -0.0 are equal but differ in their bits; both must hash alike, or a mere change of
    // sign would cause a rebuild.
    if (f == 0.0f)
        return 0;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void combine(uint64_t& seed, uint64_t value) { seed ^= value + 0x9e3779b9 + (seed << 6) + (seed >> 2); }

bool usableTempo(float tempo) { return std::isfinite(tempo) && tempo > 0.0f; }

// The warp segments of clip beats [from, to] placed at timeline beat `at`.
void addWarpSegments(const WarpMarkers& markers, float from, float to, double at, double spb, double movieSeconds,
                     std::vector<CompositionSegment>& out)
{
    double cursor = at * spb;
    // The range is cut at the markers because the source speed may change at each: a piece before
    // marker `first` if the range starts earlier, one between neighbouring markers, and one from
    // marker `end - 1` on.
    const size_t first = markers.findSegment(from).first;
    const size_t end = markers.findSegment(to).second;
    auto piece = [&](float a, float b) {
        const double sA = markers.beatToSeconds(a).seconds;
        const double sB = markers.beatToSeconds(b).seconds;
        const double fullDestination = (double(b) - double(a)) * spb;
        const double srcStart = std::max(0.0, sA);
        const double cut = srcStart - sA;
        const double srcLength = sB - sA - cut;
        const double srcDuration = std::min(movieSeconds - srcStart, srcLength);
        // Drops pieces that are empty, reversed or beyond the movie's end. As `cut` is never
        // negative, a positive srcLength also means sB - sA is positive, so neither division below
        // is by zero.
        if (srcDuration > 0.0 && srcLength > 0.0) {
            // The clipped source start moves the destination by as much
            // timeline as that source would have taken.
            const double destinationCut = cut * fullDestination / (sB - sA);
            // Source -1 to 3 s over 2 s of timeline, in a 2 s movie: cut is 1, srcLength 3 and
            // srcDuration 2. The destination starts 0.5 s late and lasts 1.5 * 2 / 3 = 1 s.
            out.push_back({srcStart, srcDuration, cursor + destinationCut,
                           (fullDestination - destinationCut) * srcDuration / srcLength});
        }
        // Advances even when nothing was placed, so that later pieces keep their place on the
        // timeline.
        cursor += fullDestination;
    };
    if (from < markers.getMarker(first).beats)
        piece(from, std::min(to, markers.getMarker(first).beats));
    for (size_t k = first + 1; k < end; ++k)
        piece(std::max(markers.getMarker(k - 1).beats, from), std::min(to, markers.getMarker(k).beats));
    piece(std::max(markers.getMarker(end - 1).beats, from), to);
}

} // namespace

// Unwarped clips give at most one segment at source speed. Warped clips are measured in beats: a
// first pass from the start marker to the loop end or the clip's end, then repetitions of the loop
// until the clip is filled.
std::vector<CompositionSegment> AvfArrangementComposition::clipSegments(const Clip& clip, double movieSeconds,
                                                                        float tempo)
{
    std::vector<CompositionSegment> out;
    if (clip.muted || !usableTempo(tempo) || !std::isfinite(clip.startTime))
        return out;
    const double spb = 60.0 / double(tempo);
    if (!clip.isWarping()) {
        const double start = clip.getStartMarkerSeconds();
        const double destinationStart = double(clip.startTime) * spb;
        const double length = double(clip.getEndTime()) * spb - destinationStart;
        // An end a little past the movie's must not lose the whole clip.
        const double inMovie = std::min(length, movieSeconds - std::max(0.0, start));
        if (inMovie > 0.0 && start >= 0.0)
            out.push_back({start, inMovie, destinationStart, inMovie});
        return out;
    }
    const WarpMarkers* markers = clip.getWarpMarkers();
    if (!markers)
        return out;
    const float length = std::max(0.0f, clip.getEndTime() - clip.startTime);
    // For a clip at beat 0 of length 15 with start marker 2 and loop 4 to 8, the first pass ends
    // at beat 8 and takes 6 beats.
    const float firstEnd = std::min(clip.getStartMarker() + length, clip.getLoopEnd());
    addWarpSegments(*markers, clip.getStartMarker(), firstEnd, clip.startTime, spb, movieSeconds, out);

    const float firstLength = firstEnd - clip.getStartMarker();
    const float loopLength = clip.getLoopEnd() - clip.getLoopStart();
    // An empty or reversed loop from the peer has no finite repetition count.
    if (!(loopLength > 0.0f) || !std::isfinite(loopLength))
        return out;
    // Continuing that example, (15 - 6) / 4 = 2.25 gives 3 repetitions. The limit is applied
    // before the conversion, since a double too large for int has no defined result.
    const double wanted = std::ceil(std::max(0.0, double(length) - double(firstLength)) / double(loopLength));
    const int count = int(std::min(wanted, double(maxRepetitions)));
    for (int i = 0; i < count; ++i) {
        // Computed from `i` rather than added up, so rounding errors do not accumulate over many
        // repetitions.
        const double repStart = double(clip.startTime) + double(firstLength) + double(i) * double(loopLength);
        // The part that would overrun the clip is taken off the loop end. In the example the third
        // repetition starts at beat 14 and would overrun by 3, so it plays beats 4 to 5.
        const double repEnd = double(clip.getLoopEnd()) - std::max(0.0, double(loopLength) + repStart - double(clip.getEndTime()));
        addWarpSegments(*markers, clip.getLoopStart(), float(std::max(0.0, repEnd)), repStart, spb, movieSeconds, out);
    }
    return out;
}

AvfArrangementComposition::AvfArrangementComposition(const std::vector<ClipPtr>& clips,
                                                     std::map<int64_t, std::shared_ptr<MovieAsset>> clipAssets,
                                                     float tempo)
    : assets(std::move(clipAssets))
{
    auto composition = std::make_shared<platform::Composition>();
    for (const auto& clip : clips) {
        const auto found = assets.find(clip->id);
        if (found == assets.end())
            continue;
        const auto movie = std::dynamic_pointer_cast<AvfVideoAsset>(found->second);
        if (!movie || !movie->isLoaded())
            continue;
        if (movie->isHap()) {
            Console::write(ConsoleMessage(ConsoleError, "The Hap codec is not supported in Arrangement View"));
            continue;
        }
        const auto source = movie->sourceTrack();
        const int32_t timescale = movie->assetDuration().timescale;
        // Without a positive timescale the seconds below cannot be turned into media times.
        if (!source || timescale <= 0)
            continue;
        const auto pieces = clipSegments(*clip, movie->duration(), tempo);
        for (const auto& s : pieces) {
            auto at = [timescale](double seconds) { return MediaTime::fromSeconds(seconds, timescale); };
            const MediaTime sourceStart = at(s.sourceStart);
            // The length is the difference of two converted ends, so pieces that adjoin in the
            // source still meet after rounding. The piece goes in at this length first, and the
            // scaling then stretches that same range to its destination length.
            const MediaTime sourceLength = at(s.sourceStart + s.sourceDuration) - sourceStart;
            // A refused insertion leaves a gap.
            if (composition->insertTimeRange({sourceStart, sourceLength}, source, at(s.destinationStart)))
                composition->scaleTimeRange({at(s.destinationStart), sourceLength}, at(s.destinationDuration));
        }
        // Recorded whether or not the insertion succeeded: hasSegmentAt() tells where clips lie,
        // not where a picture is certain.
        segments.insert(segments.end(), pieces.begin(), pieces.end());
    }
    built = std::move(composition);
}

// Both ends are inclusive, so a time exactly on the join of two segments counts as covered.
bool AvfArrangementComposition::hasSegmentAt(float seconds) const
{
    const double t = seconds;
    return std::any_of(segments.begin(), segments.end(), [t](const CompositionSegment& s) {
        return s.destinationStart <= t && t <= s.destinationStart + s.destinationDuration;
    });
}

// Covers the clip values that the layout is computed from; a new one used by clipSegments() must
// be added here, or changes to it go unnoticed. Tempo is left out, so a tempo change alone does
// not rebuild. An empty list gives 0, the initial hash, so a kind that never had clips builds
// nothing.
uint64_t AvfArrangementPlayer::clipSetHash(const std::vector<ClipPtr>& clips)
{
    uint64_t h = 0;
    for (const auto& clip : clips) {
        combine(h, uint64_t(clip->id));
        combine(h, ContentKeyHash()(makeContentKey(*clip)));
        // The markers themselves, so that new markers from Live rebuild.
        if (const WarpMarkers* markers = clip->getWarpMarkers())
            for (size_t i = 0; i < markers->size(); ++i) {
                combine(h, floatHash(markers->getMarker(i).seconds));
                combine(h, floatHash(markers->getMarker(i).beats));
            }
        combine(h, floatHash(clip->getStartMarker()));
        combine(h, floatHash(clip->getLoopStart()));
        combine(h, floatHash(clip->getLoopEnd()));
        combine(h, floatHash(clip->startTime));
        combine(h, floatHash(clip->getEndTime()));
        combine(h, clip->muted ? 1 : 0);
    }
    return h;
}

AvfArrangementPlayer::AvfArrangementPlayer(AvfPlayer::Clock clock) : warpedPlayer(clock), unwarpedPlayer(clock) {}

AvfArrangementPlayer::~AvfArrangementPlayer()
{
    warpedPlayer.setItem(nullptr);
    unwarpedPlayer.setItem(nullptr);
    warpedComposition.reset();
    unwarpedComposition.reset();
}

// Makes both players forget their last seek and nudge, so the next correction need not wait out
// the quiet time and may be a seek even for a small drift.
void AvfArrangementPlayer::resync()
{
    warpedPlayer.reset();
    unwarpedPlayer.reset();
}

bool AvfArrangementPlayer::isReady()
{
    return warpedItem && unwarpedItem && warpedPlayer.isReady() && unwarpedPlayer.isReady();
}

void AvfArrangementPlayer::unload()
{
    currentTexture.reset();
    warpedItem.reset();
    unwarpedItem.reset();
    warpedPlayer.setItem(nullptr);
    unwarpedPlayer.setItem(nullptr);
}

void AvfArrangementPlayer::updateTexture()
{
    // The warped player wins where both kinds have a segment.
    AvfPlayer* source = warpedActive ? &warpedPlayer : unwarpedActive ? &unwarpedPlayer : nullptr;
    if (!source) {
        currentTexture.reset();
        return;
    }
    // No new frame is normal between pictures; the previous texture then stays.
    if (auto frame = source->newestFrame())
        currentTexture = std::move(frame);
    // A picture kept from the other source takes this source's number, which
    // is not the one it had.
    currentSerial = source->pictureSerial();
}

bool AvfArrangementPlayer::settled(const Unsettled::value_type& entry)
{
    // Only movies go into a composition; nothing else is waited for.
    const auto movie = std::dynamic_pointer_cast<AvfVideoAsset>(entry.second);
    return !movie || movie->isLoaded() || movie->hasSettled();
}

// A changed clip set starts a new wait with a new deadline: first seen at 20 s, it is built by 25
// s at the latest, provided calls go on. Assets are requested once per wait and held here, since
// the cache's own references are weak. Clips for which the cache gives nothing are not waited for,
// and with no assets at all the build may start at once.
bool AvfArrangementPlayer::waitForAssets(Pending& pending, const std::vector<ClipPtr>& clips, uint64_t hash,
                                         double now)
{
    if (!pending.active || pending.hash != hash) {
        pending = Pending{hash, clips, {}, now + assetWait, true};
        for (const auto& clip : clips)
            if (auto asset = assetCache.get(makeContentKey(*clip)))
                pending.assets[clip->id] = std::move(asset);
    }
    return std::all_of(pending.assets.begin(), pending.assets.end(), settled) || now >= pending.deadline;
}

void AvfArrangementPlayer::updateClips(const std::shared_ptr<Track>& track, const TransportState& transport)
{
    if (!track || track->arrangementClips.empty())
        return;
    // A build lays the warped timeline out at the tempo; one that is no number waits.
    if (!usableTempo(transport.getTempo()))
        return;
    // Null clips are left out here; the hashing and building that follow dereference each pointer
    // unchecked.
    std::vector<ClipPtr> warped, unwarped;
    for (const auto& clip : track->arrangementClips)
        if (clip)
            (clip->isWarping() ? warped : unwarped).push_back(clip);

    // The tempo is recorded only when the warped composition was really built, because sync() must
    // use the tempo its timeline was laid out at.
    if (rebuild(warped, warpedHash, warpedPending, warpedComposition, warpedItem, warpedPlayer, warpedUnsettled,
                transport))
        buildTempo = transport.getTempo();
    rebuild(unwarped, unwarpedHash, unwarpedPending, unwarpedComposition, unwarpedItem, unwarpedPlayer,
            unwarpedUnsettled, transport);
}

bool AvfArrangementPlayer::rebuild(const std::vector<ClipPtr>& clips, uint64_t& hash, Pending& pending,
                                   std::shared_ptr<AvfArrangementComposition>& composition,
                                   std::shared_ptr<platform::PlayerItem>& item, AvfPlayer& player,
                                   Unsettled& unsettled, const TransportState& transport)
{
    const uint64_t newHash = clipSetHash(clips);
    if (newHash == hash) {
        // A build made at the deadline without some movies is made again
        // once they have loaded (or failed for good).
        if (unsettled.empty() || !std::all_of(unsettled.begin(), unsettled.end(), settled)) {
            // A set that changed and then changed back before its build needs no wait any more.
            pending = Pending{};
            return false;
        }
    }
    // The old composition and item stay in use while the new set waits.
    if (!waitForAssets(pending, clips, newHash, transport.getTime()))
        return false;
    // Collected before the assets are moved into the composition below, which leaves the pending
    // map unusable. A later rebuild with the same hash is allowed once these movies have settled.
    unsettled.clear();
    for (const auto& entry : pending.assets)
        if (!settled(entry))
            unsettled.insert(entry);
    composition = std::make_shared<AvfArrangementComposition>(clips, std::move(pending.assets), transport.getTempo());
    item = std::make_shared<platform::PlayerItem>(composition->composition());
    player.setItem(item);
    // Stored only after the build; set any earlier, it would make the next frame take the waiting
    // set for one already built.
    hash = newHash;
    pending = Pending{};
    return true;
}

void AvfArrangementPlayer::sync(const std::shared_ptr<Track>&, const TransportState& transport, float timeOffset)
{
    const float offset = std::isfinite(timeOffset) ? timeOffset : 0.0f;
    // A tempo of zero makes this time infinite or not a number: no segment contains it, and
    // AvfPlayer::sync() then sets the rate to 0.
    const float unwarpedTime = transport.getBeat() * 60.0f / transport.getTempo() + offset;
    unwarpedActive = unwarpedComposition && unwarpedComposition->hasSegmentAt(unwarpedTime);
    // The player is synced even where it has no segment, but may not seek there.
    unwarpedPlayer.sync(transport, unwarpedActive, unwarpedTime, 1.0f);

    // Beats are placed at the build tempo and the rate makes up the difference. Built at 100 and
    // playing at 125, beat 8 lies at 4.8 s and the player runs at 1.25. The divisor is never zero,
    // as updateClips() refuses unusable tempos.
    const float warpedTime = transport.getBeat() * 60.0f / buildTempo + offset;
    warpedActive = warpedComposition && warpedComposition->hasSegmentAt(warpedTime);
    warpedPlayer.sync(transport, warpedActive, warpedTime, transport.getTempo() / buildTempo);
}
