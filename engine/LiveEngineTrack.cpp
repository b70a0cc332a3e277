// The frame steps of one track, in the order they run: its picture is drawn
// on its buffer's write side (a group mixes its children there, a MIDI track
// draws its instrument, an audio track runs its renderer), then finishTrack
// takes the "Pre FX" tap, runs the effects and takes the "Post FX" and "Post
// Mixer" taps, and the finished picture is blended into its output.
//
// Every swap of a double buffer is in this file, so the buffer convention
// (LiveEngine.h) can be checked in one place: finishTrack swaps once to hand
// the picture to the effects, each effect that runs writes the write side and
// swaps once, and applyEffects ends with one more swap, so the finished
// picture is back on the write side. A rack leaves the track's buffer as one
// effect does (an empty one swaps twice, passing the picture through); it
// mixes its chains in a buffer of its own, taken by the rack's id, with the
// same steps.
#include "engine/LiveEngine.h"

#include "engine/TrackMix.h"
#include "foundation/TapKey.h"

#include <algorithm>

using kestrava::foundation::tapKey;
using kestrava::foundation::live::Chain;
using kestrava::foundation::live::Device;
using kestrava::foundation::live::DeviceRole;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::TrackType;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

namespace {

const char* const preFx = "Pre FX";
const char* const postFx = "Post FX";
const char* const postMixer = "Post Mixer";

bool isAudible(const Chain& chain)
{
    return (!chain.muted || chain.solo) && !chain.mutedViaSolo;
}

// Whether some chain would draw into a 32-bit rack buffer.
bool anyChainWants32(const std::vector<ChainPtr>& chains)
{
    return std::any_of(chains.begin(), chains.end(), [](const ChainPtr& chain) {
        return chain && isAudible(*chain) && chain->hasVideoDevice() && !getMuteVideo(chain) && getUse32bitFbos(chain);
    });
}

} // namespace

void LiveEngine::mixTracks(const std::vector<TrackPtr>& tracks, const TrackPtr& fallback, bool skipGroupMembers,
                           const TransportState& transport, LiveState& state)
{
    struct Mix {
        TrackPtr track, target;
        float amount;
        std::shared_ptr<Fbo> picture;
    };
    std::vector<Mix> mixes;
    for (const TrackPtr& track : tracks) {
        if (!track || !mayShow(*track) || (skipGroupMembers && isMixedByGroup(*track)))
            continue;
        // A group, or another track's input, drew it already: it is not mixed here.
        if (drawnThisFrame(*track))
            continue;
        const TrackPtr target = outputTarget(track, state, fallback);
        const float amount = amountInto(track, target, state);
        if (amount > 0)
            mixes.push_back({track, target, amount, drawTrack(track, transport, state)});
    }
    for (const Mix& mix : mixes)
        blender.blend(mix.picture, buffers.getBufferById(mix.target->id)->toBuffer(), getBlendMode(mix.track),
                      mix.amount);
}

std::shared_ptr<Fbo> LiveEngine::drawTrack(const TrackPtr& track, const TransportState& transport, LiveState& state)
{
    const auto buffer = getTrackBuffer(track->id, track->name, getUse32bitFbos(track));
    if (track->type == TrackType::Return || track->type == TrackType::Master || drawnThisFrame(*track) ||
        nesting >= maxNesting)
        return buffer->toBuffer();
    NestingLevel level(nesting);

    switch (track->type) {
    case TrackType::Group:
        // Marked first, so groups that contain each other end here.
        drawnTracks.insert(track->id);
        buffer->toBuffer()->clear();
        mixTracks(childTracks(track, state), track, false, transport, state);
        break;
    case TrackType::Midi:
        drawInstrument(track->deviceChain, buffer->toBuffer(), transport);
        break;
    case TrackType::Audio:
        // Marked before its renderer runs: a track that takes its own picture
        // as input, or two that take each other's, then find it drawn.
        drawnTracks.insert(track->id);
        if (LiveTrackBase* renderer = getTrackRenderer(track))
            renderer->draw(*this, transport, state);
        break;
    default:
        break;
    }

    finishTrack(track, *buffer, transport);
    drawnTracks.insert(track->id);
    return buffer->toBuffer();
}

std::shared_ptr<Fbo> LiveEngine::drawReturnTrack(const TrackPtr& returnTrack, const TransportState& transport,
                                                 LiveState& state)
{
    const auto buffer = getTrackBuffer(returnTrack->id, returnTrack->name, getUse32bitFbos(returnTrack));
    if (drawnThisFrame(*returnTrack))
        return buffer->toBuffer();

    buffer->toBuffer()->clear();
    // Tracks that cannot show send nothing.
    for (const TrackPtr& track : frameTracks) {
        if (!track)
            continue;
        const float amount = amountInto(track, returnTrack, state);
        if (amount > 0)
            blender.blend(drawTrack(track, transport, state), buffer->toBuffer(), getBlendMode(track), amount);
    }
    // Returns are not drawn for this: one earlier in the list gives its
    // picture of this frame, a later one that of the previous frame, so
    // returns feed each other without recursion.
    for (const TrackPtr& sender : state.returnTracks) {
        if (!sender)
            continue;
        const float amount = amountInto(sender, returnTrack, state);
        if (amount > 0) {
            const auto picture = getTrackBuffer(sender->id, sender->name, getUse32bitFbos(sender))->toBuffer();
            blender.blend(picture, buffer->toBuffer(), getBlendMode(sender), amount);
        }
    }

    finishTrack(returnTrack, *buffer, transport);
    drawnTracks.insert(returnTrack->id);
    return buffer->toBuffer();
}

void LiveEngine::finishTrack(const TrackPtr& track, DoubleBuffer& buffer, const TransportState& transport)
{
    // Taps are only refreshed, never made here: a tap exists while something
    // asks for it.
    if (const auto tap = buffers.findTap(tapKey(track->id, preFx)))
        buffer.toBuffer()->blit(tap);
    buffer.swap();
    applyEffects(track->deviceChain, buffer, transport);
    if (const auto tap = buffers.findTap(tapKey(track->id, postFx)))
        buffer.toBuffer()->blit(tap);
    if (const auto tap = buffers.findTap(tapKey(track->id, postMixer))) {
        // Fader, mute and solo only: not the crossfader, "mutevideo" or muted via solo.
        const float opacity = !track->muted || track->solo ? trackFaderOpacity(track) : 0.0f;
        tap->clear();
        blender.blend(buffer.toBuffer(), tap, 0, opacity);
    }
}

void LiveEngine::applyEffects(const ChainPtr& chain, DoubleBuffer& buffer, const TransportState& transport)
{
    if (chain) {
        for (const auto& device : chain->devices) {
            if (!device || device->role != DeviceRole::Effect || !device->isActive)
                continue;
            if (device->isRack) {
                applyEffectRack(*device, buffer, transport);
                buffer.swap();
                continue;
            }
            const auto effect = std::dynamic_pointer_cast<Effect>(pluginManager.findPlugin(*device));
            if (!effect)
                continue;
            effect->process(transport, buffer.fromBuffer(), buffer.toBuffer(), buffers.taps());
            buffer.swap();
        }
    }
    buffer.swap();
}

void LiveEngine::applyEffectRack(const Device& rack, DoubleBuffer& buffer, const TransportState& transport)
{
    // With the caller's swap, the picture passes through.
    if (rack.chains.empty() || nesting >= maxNesting) {
        buffer.swap();
        return;
    }
    NestingLevel level(nesting);

    buffer.toBuffer()->clear();
    const auto rackBuffer = getTrackBuffer(rack.id, rack.name, buffer.isFloat() || anyChainWants32(rack.chains));
    for (const ChainPtr& chain : rack.chains) {
        if (!chain || !isAudible(*chain) || getMuteVideo(chain))
            continue;
        const float amount = chainFaderOpacity(chain);
        if (!(amount > 0))
            continue;
        const int mode = getBlendMode(chain);
        if (chain->hasVideoDevice()) {
            // Every chain processes its own copy of the rack's input.
            buffer.fromBuffer()->blit(rackBuffer->toBuffer());
            rackBuffer->swap();
            applyEffects(chain, *rackBuffer, transport);
            rackBuffer->swap();
            blender.blend(rackBuffer->fromBuffer(), buffer.toBuffer(), mode, amount);
        } else {
            // A chain without video mixes in the rack's input unprocessed.
            blender.blend(buffer.fromBuffer(), buffer.toBuffer(), mode, amount);
        }
    }
}

void LiveEngine::drawInstrument(const ChainPtr& chain, const std::shared_ptr<Fbo>& target,
                                const TransportState& transport)
{
    // Only the first instrument counts, even when it is switched off.
    const Device* device = nullptr;
    if (chain) {
        const auto& devices = chain->devices;
        const auto first = std::find_if(devices.begin(), devices.end(), [](const std::shared_ptr<Device>& d) {
            return d && d->role == DeviceRole::Instrument;
        });
        if (first != devices.end() && (*first)->isActive)
            device = first->get();
    }
    const auto instrument = device && !device->isRack
                                ? std::dynamic_pointer_cast<Instrument>(pluginManager.findPlugin(*device))
                                : nullptr;
    if (!instrument || !instrument->coversOutput())
        target->clear();
    if (instrument)
        instrument->process(transport, target, buffers.taps());
    else if (device && device->isRack)
        drawInstrumentRack(*device, target, transport);
}

void LiveEngine::drawInstrumentRack(const Device& rack, const std::shared_ptr<Fbo>& target,
                                    const TransportState& transport)
{
    if (!anyAudibleVideoChain(rack.chains) || nesting >= maxNesting)
        return;
    NestingLevel level(nesting);

    const auto rackBuffer = getTrackBuffer(rack.id, rack.name, target->isFloat() || anyChainWants32(rack.chains));
    for (const ChainPtr& chain : rack.chains) {
        if (!chain || !isAudible(*chain) || !chain->hasVideoDevice() || getMuteVideo(chain))
            continue;
        const float amount = chainFaderOpacity(chain);
        if (!(amount > 0))
            continue;
        drawInstrument(chain, rackBuffer->toBuffer(), transport);
        rackBuffer->swap();
        applyEffects(chain, *rackBuffer, transport);
        rackBuffer->swap();
        blender.blend(rackBuffer->fromBuffer(), target, getBlendMode(chain), amount);
    }
}
