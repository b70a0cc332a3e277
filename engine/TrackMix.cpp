/*
 * Computes how strongly a track's picture enters a return, group or master, and where that picture
 * goes. trackAmount is the hub: it joins a send, or the track's crossfader gain and fader, with
 * mute, solo and the Properties settings. Gains for sends run through alongGroupOutputs, which
 * multiplies a factor up the chain of group outputs, while isSilencedByGroup climbs by list
 * position instead. Results are not stored here, so every call works from the LiveState passed in.
 */
#include "engine/TrackMix.h"

#include "engine/TrackProperties.h"
#include "foundation/LinkUtils.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

using kestrava::foundation::mapRange;
using namespace kestrava::foundation::live;

namespace {
// Track::outputRoutingType values.
constexpr int32_t outputToMaster = 0;
constexpr int32_t outputToGroup = 5;
} // namespace

// Being grouped is not enough: a grouped track can be routed elsewhere and then bypasses its
// group.
bool isMixedByGroup(const Track& track) { return track.isGrouped && track.outputRoutingType == outputToGroup; }

float crossfadeCurve(bool equalPower, int assignment, float x)
{
    // Stays at 1 for a track assigned to neither side, wherever the crossfader stands.
    float gain = 1.0f;
    if (equalPower) {
        // At the centre, x = 0, both sides stand at 0.5, so A and B always sum to 1.
        if (assignment == int(CrossfadeAssign::A))
            gain = mapRange(-1, 1, 1, 0, x);
        else if (assignment == int(CrossfadeAssign::B))
            gain = mapRange(-1, 1, 0, 1, x);
    } else {
        // Each side is full up to the centre and fades only over the far half: at x = 0.5, A gives
        // 0.5 while B gives 1.5, which the clamp below cuts to 1.
        if (assignment == int(CrossfadeAssign::A))
            gain = 1.0f - x;
        else if (assignment == int(CrossfadeAssign::B))
            gain = 1.0f + x;
    }
    return std::clamp(gain, 0.0f, 1.0f);
}

namespace {
// Multiplies `factor` of the track and of each group its output leads into.
// A group reached twice closes a loop of routings; the walk stops there.
template <typename Factor>
float alongGroupOutputs(const Track& track, const LiveState& state, Factor factor)
{
    float value = factor(track);
    // The starting track counts as visited, so a loop leading back to it cannot multiply its
    // factor twice.
    std::unordered_set<const Track*> visited{&track};
    const Track* current = &track;
    while (true) {
        const auto parent = state.findTrack(current->outputRoutingTarget);
        // The insert comes last, so only groups enter the set. An unknown target or one that is
        // not a group ends the walk without adding a factor.
        if (!parent || parent->type != TrackType::Group || !visited.insert(parent.get()).second)
            return value;
        value *= factor(*parent);
        current = parent.get();
    }
}
} // namespace

float crossfadeGain(const Track& track, bool equalPower, const LiveState& state)
{
    // Without a master track the crossfader is taken as centred.
    const float x = state.masterTrack ? state.masterTrack->crossfader : 0.0f;
    return alongGroupOutputs(track, state, [&](const Track& t) {
        return crossfadeCurve(equalPower, int(t.crossfadeAssign), x);
    });
}

float effectiveVolume(const Track& track, const LiveState& state)
{
    return alongGroupOutputs(track, state, [](const Track& t) { return t.getVolume(); });
}

std::vector<std::shared_ptr<Track>> childTracks(const std::shared_ptr<Track>& group, const LiveState& state)
{
    std::vector<std::shared_ptr<Track>> children;
    if (!group || group->type != TrackType::Group)
        return children;

    // One reported group id anywhere switches the whole list to matching by id. A group that no
    // track names then has no children, instead of a guess by position.
    const bool surfaceReportsGroups = std::any_of(state.tracks.begin(), state.tracks.end(),
                                                  [](const auto& t) { return t && t->groupTrack != 0; });
    if (surfaceReportsGroups) {
        for (const auto& t : state.tracks)
            if (t && t->groupTrack == group->id)
                children.push_back(t);
        return children;
    }

    // Compares pointers, so `group` must be the very object held in the list, not a copy with the
    // same id.
    const auto position = std::find(state.tracks.begin(), state.tracks.end(), group);
    if (position == state.tracks.end())
        return children;
    // Membership by position is the unbroken run of grouped tracks right after the group; the
    // first ungrouped or null entry ends it.
    for (auto it = std::next(position); it != state.tracks.end() && *it && (*it)->isGrouped; ++it)
        children.push_back(*it);
    return children;
}

bool isSilencedByGroup(const std::shared_ptr<Track>& track, const std::shared_ptr<Track>& target,
                       const LiveState& state)
{
    // Each step moves to a group standing earlier in the list, so this ends.
    auto current = track;
    auto end = std::find(state.tracks.begin(), state.tracks.end(), current);
    while (current && current->isGrouped) {
        // Searches backwards from the current track for the nearest group before it, which is
        // taken as the enclosing one.
        auto enclosing = std::find_if(std::make_reverse_iterator(end), state.tracks.rend(),
                                      [](const auto& t) { return t && t->type == TrackType::Group; });
        if (enclosing == state.tracks.rend())
            return false;
        const auto& group = *enclosing;
        // An output that leaves the group is untouched by the mute of that group or of those
        // further out.
        if (current->outputRoutingType != outputToGroup)
            return false;
        if (group->muted && !group->solo)
            return true;
        // A group silenced by a solo elsewhere still lets sends through to a soloed target; an
        // explicit mute above does not.
        if (group->mutedViaSolo && (!target || !target->solo))
            return true;
        current = group;
        // base() points one past the group, so stepping back lands on the group itself and the
        // next search starts before it.
        end = std::prev(enclosing.base());
    }
    return false;
}

bool anyAudibleVideoChain(const std::vector<std::shared_ptr<Chain>>& chains)
{
    // Solo overrides a chain's own mute, but not a mute caused by another chain's solo.
    return std::any_of(chains.begin(), chains.end(), [](const auto& chain) {
        return chain && (!chain->muted || chain->solo) && !chain->mutedViaSolo && chain->hasVideoDevice();
    });
}

std::shared_ptr<Track> outputTarget(const std::shared_ptr<Track>& track, LiveState& state,
                                    const std::shared_ptr<Track>& fallback)
{
    // `track` must not be null; the result may be, for instance when there is no master track.
    switch (track->outputRoutingType) {
    case outputToMaster:
        return state.masterTrack;
    case outputToGroup:
        // A control surface that reports no group ids leaves groupTrack at 0;
        // the group is then the one drawing the track.
        return track->groupTrack != 0 ? state.getOrCreateTrack(track->groupTrack) : fallback;
    default:
        return getFollowRoutings(track) ? state.findTrack(track->outputRoutingTarget) : fallback;
    }
}

float trackAmount(const std::shared_ptr<Track>& track, const std::shared_ptr<Track>& target, const LiveState& state,
                  bool equalPower, const std::function<bool(const std::shared_ptr<Track>&)>& hasVideo)
{
    if (!target || (track->muted && !track->solo))
        return 0.0f;

    float amount = 0.0f;
    if (target->type == TrackType::Return) {
        // The send first: the walks below are the costly part, and most
        // tracks send nothing to most returns.
        const auto& returns = state.returnTracks;
        // Sends are matched to returns by index, so sends[i] belongs to returnTracks[i]. An
        // unlisted return or a missing send counts as 0.
        const auto position = std::find(returns.begin(), returns.end(), target);
        const auto index = size_t(position - returns.begin());
        if (position == returns.end() || index >= track->sends.size())
            return 0.0f;
        amount = track->sends[index];
        if (amount == 0.0f || !hasVideo(track) || isSilencedByGroup(track, target, state))
            return 0.0f;
        constexpr int postFader = 1;
        if (getReturnSendType(target) == postFader) {
            const float fader = crossfadeGain(*track, equalPower, state) * effectiveVolume(*track, state);
            // With volume 0.4, full crossfader gain and a send of 0.5, a linked fader gives 0.5 *
            // (0.4 / 0.8) = 0.25, an unlinked one 0.5 * 0.4 = 0.2.
            amount *= getLinkVolume(track->deviceChain) ? std::min(1.0f, fader / 0.8f) : fader;
        }
    } else {
        // Muting through another track's solo is tested only on this path; sends to a return do
        // not look at the track's own flag.
        if (track->mutedViaSolo || !hasVideo(track))
            return 0.0f;
        const float crossfader = state.masterTrack ? state.masterTrack->crossfader : 0.0f;
        // Only the track's own gain and fader count here, since a group's are applied when the
        // group itself is passed as `track`.
        amount = crossfadeCurve(equalPower, int(track->crossfadeAssign), crossfader) * trackFaderOpacity(track);
    }
    // Sends come from the network unchecked; an infinite one would turn the
    // return and the master into NaN.
    if (getMuteVideo(track) || !std::isfinite(amount))
        return 0.0f;
    return std::clamp(amount, 0.0f, 1.0f);
}
