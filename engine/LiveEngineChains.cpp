// The compositor's device chains: effects in chain order, the first instrument
// of a chain, racks mixing their chains, the tap and sidechain pictures, and
// whether a track can contribute a picture at all.
#include "engine/LiveEngine.h"

#include "engine/TrackMix.h"
#include "foundation/TapKey.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

using kestrava::foundation::tapKey;
using kestrava::foundation::live::Chain;
using kestrava::foundation::live::Device;
using kestrava::foundation::live::DeviceRole;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TrackType;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;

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
            effect->process(transport, buffer.fromBuffer(), buffer.toBuffer(), tapBuffers);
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
            blendLayer(rackBuffer->fromBuffer(), buffer.toBuffer(), mode, amount);
        } else {
            // A chain without video mixes in the rack's input unprocessed.
            blendLayer(buffer.fromBuffer(), buffer.toBuffer(), mode, amount);
        }
    }
}

void LiveEngine::drawInstrument(const ChainPtr& chain, const std::shared_ptr<Fbo>& target,
                                const TransportState& transport)
{
    if (!chain)
        return;
    // Only the first instrument counts, even when it is switched off.
    const auto& devices = chain->devices;
    const auto first = std::find_if(devices.begin(), devices.end(), [](const std::shared_ptr<Device>& device) {
        return device && device->role == DeviceRole::Instrument;
    });
    if (first == devices.end() || !(*first)->isActive)
        return;
    const Device& device = **first;
    if (device.isRack) {
        drawInstrumentRack(device, target, transport);
    } else if (const auto instrument = std::dynamic_pointer_cast<Instrument>(pluginManager.findPlugin(device))) {
        instrument->process(transport, target, tapBuffers);
    }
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
        rackBuffer->toBuffer()->clear();
        drawInstrument(chain, rackBuffer->toBuffer(), transport);
        rackBuffer->swap();
        applyEffects(chain, *rackBuffer, transport);
        rackBuffer->swap();
        blendLayer(rackBuffer->fromBuffer(), target, getBlendMode(chain), amount);
    }
}

std::shared_ptr<Fbo> LiveEngine::getSidechainBuffer(uint64_t key, std::optional<bool> want32)
{
    requestedTapKeys.insert(key);
    auto& tap = tapBuffers[key];
    if (!tap || (want32 && tap->isFloat() != *want32))
        tap = want32.value_or(false) ? Renderer::get()->CreateFloatFbo(renderSize)
                                     : Renderer::get()->CreateFbo(renderSize);
    return tap;
}

std::shared_ptr<Fbo> LiveEngine::findTap(int64_t trackId, const char* tapName) const
{
    const auto tap = tapBuffers.find(tapKey(trackId, tapName));
    return tap != tapBuffers.end() ? tap->second : nullptr;
}

void LiveEngine::finishTrack(const TrackPtr& track, DoubleBuffer& buffer, const TransportState& transport)
{
    // Taps are only refreshed, never made here: a tap exists while something
    // asks for it.
    if (const auto tap = findTap(track->id, preFx))
        buffer.toBuffer()->blit(tap);
    buffer.swap();
    applyEffects(track->deviceChain, buffer, transport);
    if (const auto tap = findTap(track->id, postFx))
        buffer.toBuffer()->blit(tap);
    if (const auto tap = findTap(track->id, postMixer)) {
        // Fader, mute and solo only: not the crossfader, "mutevideo" or muted via solo.
        const float opacity = !track->muted || track->solo ? trackFaderOpacity(track) : 0.0f;
        tap->clear();
        blendLayer(buffer.toBuffer(), tap, 0, opacity);
    }
}

void LiveEngine::sidechainPass(LiveState& state, const TransportState& transport, DoubleBuffer& master)
{
    const auto fill = [&](const TrackPtr& track, auto&& picture) {
        if (!track)
            return;
        const uint64_t key = tapKey(track->id, postFx);
        if (!pluginManager.isTapKeyUsed(key))
            return;
        const auto sidechain = getSidechainBuffer(key, getUse32bitFbos(track));
        picture()->blit(sidechain);
    };
    for (const TrackPtr& track : state.tracks)
        fill(track, [&] { return drawTrack(track, transport, state); });
    // The returns a send can reach, as in the frame.
    const size_t returnCount = std::min(state.returnTracks.size(), Track::sendCount);
    for (size_t index = 0; index < returnCount; ++index) {
        const TrackPtr& returnTrack = state.returnTracks[index];
        fill(returnTrack, [&] { return drawReturnTrack(returnTrack, transport, state); });
    }
    fill(state.masterTrack, [&] { return master.toBuffer(); });
}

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
    if (!track || !examined.emplace(track.get(), std::min(depth, 2)).second)
        return false;
    if (track->deviceChain && rules.chain(*track->deviceChain))
        return true;

    switch (track->type) {
    case TrackType::Audio:
        if (rules.clips(*track))
            return true;
        return hasVideoWalk(inputSourceTrack(track, state), state, depth + 1, examined, rules);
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
        const auto* clip = slot ? slot->clip.get() : nullptr;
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
    // Racks from the peer may hold each other: each chain is looked at once.
    std::set<const Chain*> seen;
    const std::function<bool(const Chain&)> walk = [&](const Chain& c) {
        if (!seen.insert(&c).second)
            return false;
        for (const auto& device : c.devices) {
            // Effects and instruments switched off are passed over when drawing too.
            if (!device || !device->isActive)
                continue;
            if (device->isRack) {
                for (const ChainPtr& inner : device->chains)
                    if (inner && walk(*inner))
                        return true;
            } else if ((device->role == DeviceRole::Effect || device->role == DeviceRole::Instrument) &&
                       pluginManager.findPlugin(*device)) {
                return true;
            }
        }
        return false;
    };
    return walk(chain);
}

bool LiveEngine::hasVideoNow(const TrackPtr& track, const LiveState& state) const
{
    Examined examined;
    return hasVideoWalk(track, state, 0, examined,
                        {[this](const Chain& chain) { return chainCanDraw(chain); }, clipsCanShow});
}
