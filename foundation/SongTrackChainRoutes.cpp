// The routes of the song, its tracks and device chains.
#include "foundation/OscRoutes.h"

#include "foundation/LinkUtils.h"
#include "foundation/Log.h"
#include "foundation/live/LiveState.h"

#include <cmath>

namespace kestrava::foundation {

using namespace oscargs;

namespace {

// A property name becomes one of these once per message, so that both switches in
// TrackRoute::handle, the first for argument counts and the second for applying values, branch on
// the same result.
enum class TrackProperty {
    Name, Mute, Type, Solo, MutedViaSolo, Volume, Panning, Send, IsGrouped, GroupTrack, Crossfader, CrossfadeAssign,
    ClipSlots, ArrangementClips, PlayingSlotIndex, Arm, CurrentMonitoringState, InputRoutingType,
    InputRoutingChannel, OutputRoutingType, OutputRoutingChannel
};

// A name without an entry here is not found, and the track route then drops its message without a
// diagnostic. A new property needs an entry as well as an enumerator and its cases.
const PropertyNames<TrackProperty> trackProperties{
    {"name", TrackProperty::Name}, {"mute", TrackProperty::Mute}, {"type", TrackProperty::Type},
    {"solo", TrackProperty::Solo}, {"muted_via_solo", TrackProperty::MutedViaSolo},
    {"volume", TrackProperty::Volume}, {"panning", TrackProperty::Panning}, {"send", TrackProperty::Send},
    {"is_grouped", TrackProperty::IsGrouped}, {"group_track", TrackProperty::GroupTrack},
    {"crossfader", TrackProperty::Crossfader}, {"crossfade_assign", TrackProperty::CrossfadeAssign},
    {"clip_slots", TrackProperty::ClipSlots}, {"arrangement_clips", TrackProperty::ArrangementClips},
    {"playing_slot_index", TrackProperty::PlayingSlotIndex}, {"arm", TrackProperty::Arm},
    {"current_monitoring_state", TrackProperty::CurrentMonitoringState},
    {"input_routing_type", TrackProperty::InputRoutingType},
    {"input_routing_channel", TrackProperty::InputRoutingChannel},
    {"output_routing_type", TrackProperty::OutputRoutingType},
    {"output_routing_channel", TrackProperty::OutputRoutingChannel},
};

} // namespace

SongRoute::SongRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/song") {}

// Applies one property of the song to the state. Times arrive on the surface's clock and go
// through surfaceTimeToApp first; beats are used as sent. A property that matches no branch
// changes nothing.
void SongRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                       const juce::OSCMessage& m)
{
    // The size test comes first so that the type tests never index past the end. Values are not
    // demanded here, since the list properties take whatever follows; the other branches check
    // their own.
    if (!(m.size() >= 3 && m[0].isFloat32() && m[1].isFloat32() && m[2].isString())) {
        diagnosticOf("Invalid song message")
            << "Invalid message types for song message: needs time, field name and value: "
            << oscArgumentsToString(m);
        return;
    }
    live::LiveState& state = *target;
    const float messageTime = state.surfaceTimeToApp(m[0].getFloat32());
    const float beat = m[1].getFloat32();
    const juce::String property = m[2].getString();

    if (is(property, "tracks")) {
        state.setTracks(idList(m, 3));
    } else if (is(property, "time0")) {
        if (!hasValuesOrSay(m, 3, 1))
            return;
        state.setAppTimeAtBeat0(state.surfaceTimeToApp(getNumber(m, 3)));
        // Only a stopped song takes its position from the message's beat; a playing one gets just
        // the new time of beat 0.
        if (!state.playing)
            state.setStoppedBeat(beat);
    } else if (is(property, "return_tracks")) {
        state.setReturnTracks(idList(m, 3));
    } else if (is(property, "master_track")) {
        if (hasValuesOrSay(m, 3, 1))
            state.setMasterTrack(getInt(m, 3));
    } else if (is(property, "signature")) {
        // Both numbers must be present before either is stored, so a short message cannot pair a
        // new numerator with the old denominator.
        if (!hasValuesOrSay(m, 3, 2))
            return;
        state.signatureNumerator = getInt(m, 3);
        state.signatureDenominator = getInt(m, 4);
    } else if (is(property, "clip_trigger_quantization")) {
        if (hasValuesOrSay(m, 3, 1))
            state.clipTriggerQuantization = quantizationToBeats(getString(m, 3));
    } else if (is(property, "is_playing")) {
        if (!hasValuesOrSay(m, 3, 1))
            return;
        // Starting needs a second value, the time of beat 0, while stopping needs only the flag,
        // hence the separate check inside. Any flag other than 1 stops.
        if (getInt(m, 3) == 1) {
            if (!hasValuesOrSay(m, 4, 1))
                return;
            state.setAppTimeAtBeat0(state.surfaceTimeToApp(getFloat(m, 4)));
            state.playing = true;
        } else {
            // The listener is called while the state still reads as playing; the stopped beat and
            // the flag change only afterwards.
            if (listener != nullptr)
                listener->liveStateReset();
            state.setStoppedBeat(beat);
            state.playing = false;
        }
    } else if (is(property, "tempo")) {
        if (!hasValuesOrSay(m, 3, 2))
            return;
        const float newTempo = getFloat(m, 3);
        // Checked before any clip moves: a tempo refused later would leave
        // the clips rescaled for a change that never happened.
        if (!(std::isfinite(newTempo) && newTempo > 0.0f && std::isfinite(messageTime) && std::isfinite(beat))) {
            diagnosticOf("Ignored invalid tempo") << "Ignored invalid tempo: " << oscArgumentsToString(m);
            return;
        }
        // Unwarped session clips play at the media's own speed: keep the
        // seconds they have played the same across the change.
        const float oldTempo = state.getTempo();
        for (auto& [id, entry] : state.clipCache) {
            const auto& clip = entry.get();
            // Arrangement clips and warped clips keep their start time, as do cache entries that
            // hold no clip.
            if (clip == nullptr || clip->isArrangementClip || clip->isWarping())
                continue;
            // Beats played so far are turned into seconds at the old tempo and back into beats at
            // the new one, then counted back from the current beat. With start 0, beat 8 and a
            // change from 120 to 60, the clip has played 4 seconds, which is now 4 beats, so its
            // start becomes 4.
            clip->startTime = beat + ((beat - clip->startTime) * (-60.0f / oldTempo)) * (newTempo / 60.0f);
        }
        // Must stay below the read of the old tempo, which the loop above depends on. The time of
        // beat 0 is set last, so the value from the message is the one that stands.
        state.setTempo(newTempo, messageTime);
        state.setAppTimeAtBeat0(state.surfaceTimeToApp(getFloat(m, 4)));
    } else if (is(property, "loop")) {
        if (!hasValuesOrSay(m, 3, 2))
            return;
        state.loop = getInt(m, 3) == 1;
        state.setAppTimeAtBeat0(state.surfaceTimeToApp(getFloat(m, 4)));
    } else if (is(property, "transportjumpedback") || is(property, "transportjumpedforward")) {
        if (!hasValuesOrSay(m, 3, 1))
            return;
        // Both jump directions are treated alike: the listener resets first, then beat 0 moves.
        // The playing flag is left as it was.
        if (listener != nullptr)
            listener->liveStateReset();
        state.setAppTimeAtBeat0(state.surfaceTimeToApp(getFloat(m, 3)));
    }
}

TrackRoute::TrackRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/track") {}

// Applies one property of one track in two passes: the first switch handles the id lists and
// checks that enough values came, the second stores them and can therefore read its arguments
// without further checks.
void TrackRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                        const juce::OSCMessage& m)
{
    if (!isObjectMessageOrSay(m, "track"))
        return;
    live::LiveState& state = *target;
    // Runs before the property is looked up, so even a message with an unknown property brings the
    // track into being.
    auto track = state.getOrCreateTrack(m[2].getInt32());
    const juce::String property = m[3].getString();

    const auto known = trackProperties.find(property);
    // Panning is a known name whose value is deliberately not stored; it leaves here, before its
    // arguments are counted.
    if (!known || *known == TrackProperty::Panning)
        return;
    switch (*known) {
    // The two list properties skip the count check, because a list without ids is a valid message.
    case TrackProperty::ClipSlots: state.setTrackClipSlots(*track, idList(m, 4)); return;
    case TrackProperty::ArrangementClips: state.setTrackArrangementClips(*track, idList(m, 4)); return;
    case TrackProperty::Send:
    case TrackProperty::InputRoutingType:
    case TrackProperty::OutputRoutingType:
        if (!hasValuesOrSay(m, 4, 2))
            return;
        break;
    default:
        if (!hasValuesOrSay(m, 4, 1))
            return;
    }

    switch (*known) {
    case TrackProperty::Name:
        track->name = getString(m, 4);
        if (listener != nullptr)
            listener->trackNamesChanged();
        break;
    // For this and the other flags of the track, exactly 1 means on and every other number means
    // off.
    case TrackProperty::Mute: track->muted = getInt(m, 4) == 1; break;
    case TrackProperty::Type: track->type = static_cast<live::TrackType>(getInt(m, 4)); break;
    case TrackProperty::Solo: track->solo = getInt(m, 4) == 1; break;
    case TrackProperty::MutedViaSolo: track->mutedViaSolo = getInt(m, 4) == 1; break;
    case TrackProperty::Volume: track->setVolume(getFloat(m, 4)); break;
    case TrackProperty::Send: {
        const int index = getInt(m, 4);
        // The value follows the index: index 2 and value 0.5 set sends[2] to 0.5. The index comes
        // from the network, so the lower bound is tested before the cast to size_t, which would
        // turn a negative number into a huge one.
        if (index >= 0 && index < int(live::Track::sendCount))
            track->sends[size_t(index)] = getFloat(m, 5);
        else
            diagnosticOf("Ignored send of a track with index") << "Ignored send of a track with index " << index;
        break;
    }
    case TrackProperty::IsGrouped: track->isGrouped = getInt(m, 4) == 1; break;
    case TrackProperty::GroupTrack: track->groupTrack = getInt(m, 4); break;
    case TrackProperty::Crossfader: track->crossfader = getFloat(m, 4); break;
    case TrackProperty::CrossfadeAssign: track->crossfadeAssign = static_cast<live::CrossfadeAssign>(getInt(m, 4)); break;
    case TrackProperty::PlayingSlotIndex: track->playingSlotIndex = getInt(m, 4); break;
    case TrackProperty::Arm: track->arm = getInt(m, 4) == 1; break;
    case TrackProperty::CurrentMonitoringState: track->currentMonitoringState = getInt(m, 4); break;
    case TrackProperty::InputRoutingType:
        track->inputRoutingTarget = getInt(m, 4);
        track->inputRoutingType = getInt(m, 5);
        break;
    case TrackProperty::InputRoutingChannel: track->inputRoutingChannel = getString(m, 4); break;
    case TrackProperty::OutputRoutingType:
        track->outputRoutingTarget = getInt(m, 4);
        track->outputRoutingType = getInt(m, 5);
        break;
    case TrackProperty::OutputRoutingChannel: track->outputRoutingChannel = getString(m, 4); break;
    // Never reached, since these three return before this switch; they are listed so that it names
    // every enumerator.
    case TrackProperty::Panning:
    case TrackProperty::ClipSlots:
    case TrackProperty::ArrangementClips: break;
    }
}

ChainRoute::ChainRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/chain") {}

// Applies one property of a device chain. The device list is handled apart from the four mixer
// values, which need exactly one argument each.
void ChainRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                        const juce::OSCMessage& m)
{
    if (!isObjectMessageOrSay(m, "chain"))
        return;
    live::LiveState& state = *target;
    auto chain = state.getOrCreateChain(m[2].getInt32());
    const juce::String property = m[3].getString();

    if (is(property, "devices")) {
        state.setChainDevices(*chain, idList(m, 4));
        // Called after the new list is in place, so the listener finds the changed chain in the
        // state it is given.
        if (listener != nullptr)
            listener->aDeviceChainChanged(target);
        return;
    }
    // An unknown name is dropped before the values are counted, so it causes no complaint about
    // missing ones. The final else below relies on this test: once the other three are ruled out,
    // only volume is left.
    const bool known = isOneOf(property, {"mute", "solo", "muted_via_solo", "volume"});
    if (!known || !hasValuesOrSay(m, 4, 1))
        return;
    if (is(property, "mute"))
        chain->muted = getInt(m, 4) == 1;
    else if (is(property, "solo"))
        chain->solo = getInt(m, 4) == 1;
    else if (is(property, "muted_via_solo"))
        chain->mutedViaSolo = getInt(m, 4) == 1;
    else
        chain->setVolume(getFloat(m, 4));
}

} // namespace kestrava::foundation
