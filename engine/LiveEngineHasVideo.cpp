// Whether a track can contribute a picture: at all (hasVideo), or in this
// frame (hasVideoNow), where stopped clips and devices without a plugin count
// for nothing, so that they cost no buffer, pass or player.
#include "engine/LiveEngine.h"

#include "engine/TrackMix.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

using kestrava::foundation::live::Chain;
using kestrava::foundation::live::DeviceRole;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TrackType;

namespace {

// Which (track, depth) pairs a walk has examined. Beyond 1 the depth changes
// no answer, so it is kept as 0, 1 or 2; a pair met again is either on the
// current path (a loop of routings or groups, which adds no picture) or was
// answered false already (a true answer ends the whole walk).
using Examined = std::set<std::pair<const Track*, int>>;
// What counts as a picture of a track's own: its device chain, an audio
// track's clips.
struct VideoRules {
    std::function<bool(const Chain&)> chain;
    bool (*clips)(const Track&);
};

bool namesAFile(const Track& track)
{
    const auto hasFile = [](const auto& clip) { return clip && !clip->filePath.empty(); };
    for (const auto& slot : track.clipSlots)
        if (slot && hasFile(slot->clip))
            return true;
    return std::any_of(track.arrangementClips.begin(), track.arrangementClips.end(), hasFile);
}

bool hasVideoWalk(const TrackPtr& track, const LiveState& state, int depth, Examined& examined,
                  const VideoRules& rules)
{
    if (!track)
        return false;
    // Most tracks of a large set answer from their own chain and clips, or
    // have no input to follow: they are not recorded, which costs a node each.
    if (track->type == TrackType::Audio) {
        if ((track->deviceChain && rules.chain(*track->deviceChain)) || rules.clips(*track))
            return true;
        const TrackPtr source = inputSourceTrack(track, state);
        if (!source || !examined.emplace(track.get(), std::min(depth, 2)).second)
            return false;
        return hasVideoWalk(source, state, depth + 1, examined, rules);
    }
    if (!examined.emplace(track.get(), std::min(depth, 2)).second)
        return false;
    if (track->deviceChain && rules.chain(*track->deviceChain))
        return true;

    switch (track->type) {
    case TrackType::Group:
        if (depth > 1)
            return true;
        for (const TrackPtr& child : childTracks(track, state))
            if (hasVideoWalk(child, state, depth, examined, rules))
                return true;
        return false;
    case TrackType::Return: {
        if (depth > 1)
            return true;
        const auto& returns = state.returnTracks;
        const auto position = std::find(returns.begin(), returns.end(), track);
        const auto index = size_t(position - returns.begin());
        if (position == returns.end() || index >= Track::sendCount)
            return false;
        for (const TrackPtr& sender : state.tracks)
            if (sender && sender->sends[index] > 0 && hasVideoWalk(sender, state, 0, examined, rules))
                return true;
        for (const TrackPtr& sender : returns)
            if (sender && sender->sends[index] > 0 && hasVideoWalk(sender, state, depth + 1, examined, rules))
                return true;
        return false;
    }
    case TrackType::Master:
        return true;
    default:
        return false;
    }
}

} // namespace

bool LiveEngine::hasVideo(const TrackPtr& track, const LiveState& state, int depth)
{
    Examined examined;
    return hasVideoWalk(track, state, depth, examined,
                        {[](const Chain& chain) { return chain.hasVideoDevice(); }, namesAFile});
}

bool LiveEngine::clipsCanShow(const Track& track)
{
    using kestrava::foundation::live::ClipPlayingMode;
    // The track player shows a session clip only once Live reports it
    // triggered or playing, and the arrangement only while the track plays it.
    for (const auto& slot : track.clipSlots) {
        const auto* clip = slot ? slot->clip.read().get() : nullptr;
        if (clip && !clip->filePath.empty() &&
            (clip->playingMode == ClipPlayingMode::Playing || clip->playingMode == ClipPlayingMode::Triggered))
            return true;
    }
    constexpr int32_t playsArrangement = -1;
    return track.playingSlotIndex == playsArrangement &&
           std::any_of(track.arrangementClips.begin(), track.arrangementClips.end(),
                       [](const auto& clip) { return clip && !clip->filePath.empty(); });
}

bool LiveEngine::chainCanDraw(const Chain& chain) const
{
    std::set<const Chain*> seen; // filled only by racks
    return chainCanDrawWalk(chain, seen);
}

bool LiveEngine::chainCanDrawWalk(const Chain& chain, std::set<const Chain*>& seen) const
{
    for (const auto& device : chain.devices) {
        // Effects and instruments switched off are passed over when drawing too.
        if (!device || !device->isActive)
            continue;
        if (device->isRack) {
            // Racks from the peer may hold each other: each chain is looked at once.
            for (const ChainPtr& inner : device->chains)
                if (inner && seen.insert(inner.get()).second && chainCanDrawWalk(*inner, seen))
                    return true;
        } else if ((device->role == DeviceRole::Effect || device->role == DeviceRole::Instrument) &&
                   pluginManager.findPlugin(*device)) {
            return true;
        }
    }
    return false;
}

bool LiveEngine::couldShow(const Track& track, const LiveState& state) const
{
    switch (track.type) {
    case TrackType::Audio:
        // The input followed is found by the track's routing, or by id 0 when
        // routings are not followed: either may show whatever the source is.
        return (track.deviceChain && chainCanDraw(*track.deviceChain)) || clipsCanShow(track) ||
               state.findTrack(track.inputRoutingTarget) || state.findTrack(0);
    case TrackType::Midi:
        return track.deviceChain && chainCanDraw(*track.deviceChain);
    default:
        return true;
    }
}

void LiveEngine::updateMayShow(const LiveState& state)
{
    // The track list is Watched: a new list moves the revision, so a large
    // set's list is not compared track by track each frame. The length check
    // only keeps the kept places inside the list.
    auto& kept = mayShowKept;
    if (kept.revision == kestrava::foundation::live::setRevision() && kept.state == &state &&
        kept.listedCount == state.tracks.size())
        return;
    kept.revision = kestrava::foundation::live::setRevision();
    kept.state = &state;
    kept.listedCount = state.tracks.size();
    kept.showing.clear();
    quietTracks.clear();
    for (size_t index = 0; index < state.tracks.size(); ++index) {
        const Track* track = state.tracks[index].get();
        if (!track)
            continue;
        if (couldShow(*track, state))
            kept.showing.push_back(index);
        else
            quietTracks.insert(track);
    }
}

bool LiveEngine::hasVideoNow(const TrackPtr& track, const LiveState& state) const
{
    Examined examined;
    return hasVideoWalk(track, state, 0, examined,
                        {[this](const Chain& chain) { return chainCanDraw(chain); }, clipsCanShow});
}

bool LiveEngine::hasVideoThisFrame(const TrackPtr& track, const LiveState& state) const
{
    // The set does not change during a frame; without this, every return
    // walked every track's sources again for each of its senders. Entries
    // carry their frame and are kept from frame to frame, so that a large
    // set costs no allocation per track and frame.
    auto& known = hasVideoMemo[track.get()];
    if (known.frame != frameNumber) {
        known.frame = frameNumber;
        known.hasVideo = hasVideoNow(track, state);
    }
    return known.hasVideo;
}
