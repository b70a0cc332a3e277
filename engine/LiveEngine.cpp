#include "engine/LiveEngine.h"

#include "engine/TrackMix.h"
#include "foundation/TapKey.h"
#include "isf/Isf.h"
#include "plugins/Bend.h"
#include "plugins/Blur.h"
#include "plugins/BrightnessContrast.h"
#include "plugins/CircleLine.h"
#include "plugins/ColorControl.h"
#include "plugins/Crop.h"
#include "plugins/Displacement.h"
#include "plugins/ExternalIn.h"
#include "plugins/Feedback.h"
#include "plugins/Gradient.h"
#include "plugins/Hatch.h"
#include "plugins/HueSaturation.h"
#include "plugins/Keyer.h"
#include "plugins/Mask.h"
#include "plugins/Mirror.h"
#include "plugins/MxDInstrument.h"
#include "plugins/Pixelate.h"
#include "plugins/Ray.h"
#include "plugins/Simpler.h"
#include "plugins/SimplerHap.h"
#include "plugins/Squares.h"
#include "plugins/SyphonOut.h"
#include "plugins/Transform.h"
#include "plugins/Wavvy.h"
#include "renderer/BlendModeShaders.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kestrava::foundation::tapKey;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TrackType;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::BlendProcessor;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;
using kestrava::lumaweave::ShaderProcessor;
using kestrava::lumaweave::TextureFormat;

namespace {
// Track::outputRoutingType values.
constexpr int32_t outputToMaster = 0;
constexpr int32_t outputToGroup = 5;
// Device apps whose devices get plugin instances.
const std::vector<int32_t> acceptedDeviceApps{0, 1};
} // namespace

LiveEngine::LiveEngine(const kestrava::foundation::LinkConfig& config) : LiveEngineBase(config, acceptedDeviceApps)
{
    // Names and versions as the devices report them (case-sensitive); each
    // version of a device is its own class.
    pluginManager.registerPlugin<Bend>("bend", 1);
    pluginManager.registerPlugin<DisplacementV2>("displacement", 2);
    pluginManager.registerPlugin<Feedback>("feedback", 2);
    pluginManager.registerPlugin<Keyer>("keyer", 2);
    pluginManager.registerPlugin<Mirror>("mirror", 2);
    pluginManager.registerPlugin<Pixelate>("pixelate", 3);
    pluginManager.registerPlugin<Blur>("blur", 2);
    pluginManager.registerPlugin<BrightnessContrast>("brightnessContrast", 2);
    pluginManager.registerPlugin<ColorControl>("colorcontrol", 1);
    pluginManager.registerPlugin<Displacement>("displacement", 3);
    pluginManager.registerPlugin<HueSaturation>("hueSaturation", 2);
    pluginManager.registerPlugin<kestrava::lumaweave::Ray>("ray", 1);
    pluginManager.registerPlugin<Transform>("transform", 3);
    pluginManager.registerPlugin<Wavvy>("wavvy", 1);
    pluginManager.registerPlugin<Wavvy_2>("wavvy", 2);
    pluginManager.registerPlugin<Mask>("mask", 2);
    pluginManager.registerPlugin<Squares>("squares", 2);
    pluginManager.registerPlugin<Isf>("isf", 1);
    pluginManager.registerPlugin<Crop>("crop", 1);
    pluginManager.registerPlugin<ExternalIn>("externalIn", 1);
    pluginManager.registerPlugin<MxDInstrument>("mxdinstrument", 1);
    pluginManager.registerPlugin<SyphonOut>("syphonout", 1);
    pluginManager.registerPlugin<Hatch>("hatch", 1);
    pluginManager.registerPlugin<Gradient>("gradient", 2);
    pluginManager.registerPlugin<CircleLine>("circleLine", 1);
    pluginManager.registerPlugin<Simpler>("simpler", 2);
    pluginManager.registerPlugin<SimplerHap>("simplerHap", 1);
}

// The renderers go first, the scratch targets last, as declared.
LiveEngine::~LiveEngine() = default;

void LiveEngine::setup()
{
    for (int mode = 1; mode <= 27; ++mode)
        if (blendShaders.count(mode) == 0)
            blendShaders[mode] = std::make_unique<ShaderProcessor>("pass.vert", kestrava::lumaweave::blendModeShaderName(mode));
    additiveBlender = std::make_unique<BlendProcessor>();
}

std::shared_ptr<DoubleBuffer> LiveEngine::findTrackBuffer(int64_t id) const
{
    const auto found = trackBuffers.find(id);
    return found != trackBuffers.end() ? found->second : nullptr;
}

void LiveEngine::resetRenderers()
{
    for (auto& [id, renderer] : renderers)
        renderer->reset();
}

void LiveEngine::beginFrame(const ivec2& size)
{
    if (size != renderSize) {
        trackBuffers.clear();
        tapBuffers.clear();
        renderSize = size;
    }
    usedBufferIds.clear();
    drawnTracks.clear();
    requestedTapKeys.clear();
    hasVideoMemo.clear();
}

void LiveEngine::endFrame()
{
    for (auto it = trackBuffers.begin(); it != trackBuffers.end();)
        it = usedBufferIds.count(it->first) != 0 ? std::next(it) : trackBuffers.erase(it);
    for (auto it = tapBuffers.begin(); it != tapBuffers.end();)
        it = requestedTapKeys.count(it->first) != 0 ? std::next(it) : tapBuffers.erase(it);
}

std::shared_ptr<DoubleBuffer> LiveEngine::getTrackBuffer(int64_t id, const juce::String& name, bool want32)
{
    usedBufferIds.insert(id);
    auto& buffer = trackBuffers[id];
    if (!buffer || buffer->isFloat() != want32)
        buffer = std::make_shared<DoubleBuffer>(renderSize.x, renderSize.y, name.toStdString(), want32);
    return buffer;
}

std::shared_ptr<DoubleBuffer> LiveEngine::getBufferById(int64_t id)
{
    usedBufferIds.insert(id);
    auto& buffer = trackBuffers[id];
    if (!buffer)
        buffer = std::make_shared<DoubleBuffer>(renderSize.x, renderSize.y, "", false);
    return buffer;
}

bool LiveEngine::hasVideoThisFrame(const TrackPtr& track, const LiveState& state) const
{
    // The set does not change during a frame; without this, every return
    // walked every track's sources again for each of its senders.
    const auto known = hasVideoMemo.find(track.get());
    if (known != hasVideoMemo.end())
        return known->second;
    const bool result = hasVideoNow(track, state);
    hasVideoMemo.emplace(track.get(), result);
    return result;
}

bool LiveEngine::hasLiveTap(const Track& track) const
{
    for (const char* tap : {"Pre FX", "Post FX", "Post Mixer"})
        if (tapBuffers.count(tapKey(track.id, tap)) != 0)
            return true;
    return false;
}

bool LiveEngine::drawnThisFrame(const Track& track) const
{
    return drawnTracks.count(track.id) != 0;
}

void LiveEngine::dropIdleRenderers()
{
    // A track muted or faded out keeps its renderer: its clip stays prerolled.
    for (auto it = renderers.begin(); it != renderers.end();) {
        const auto track = it->second->lockTrack();
        const bool keep = track && (drawnThisFrame(*track) || clipsCanShow(*track));
        it = keep ? std::next(it) : renderers.erase(it);
    }
}

LiveTrackBase* LiveEngine::getTrackRenderer(const TrackPtr& track)
{
    auto& renderer = renderers[track->id];
    if (!renderer && track->type == TrackType::Audio)
        renderer = std::make_unique<AudioTrack>(track);
    if (!renderer) {
        renderers.erase(track->id);
        return nullptr;
    }
    return renderer.get();
}

void LiveEngine::draw(const ivec2& size, LiveState& state, const TransportState& transport)
{
    beginFrame(size);

    if (const TrackPtr master = state.masterTrack) {
        const auto masterBuffer = getTrackBuffer(master->id, "master", getUse32bitFbos(master));
        masterBuffer->toBuffer()->clear();

        for (const TrackPtr& track : state.tracks) {
            if (!track || (track->isGrouped && track->outputRoutingType == outputToGroup))
                continue;
            // A group, or another track's input, drew it already: it is not mixed here.
            if (!drawnThisFrame(*track))
                mixTrack(track, master, transport, state);
        }

        // Only the returns a send can reach (Live offers no more); of those,
        // one is drawn whatever its amount (its taps, effects and output stay
        // live) but only while something can feed it or a tap reads it.
        const size_t returnCount = std::min(state.returnTracks.size(), Track::sendCount);
        for (size_t index = 0; index < returnCount; ++index) {
            const TrackPtr& returnTrack = state.returnTracks[index];
            if (!returnTrack || (!hasVideoThisFrame(returnTrack, state) && !hasLiveTap(*returnTrack)))
                continue;
            const TrackPtr target = outputTarget(returnTrack, state, master);
            const float amount = trackAmount(returnTrack, target, state);
            const auto picture = drawReturnTrack(returnTrack, transport, state);
            if (amount > 0)
                blendLayer(picture, getBufferById(target->id)->toBuffer(), getBlendMode(returnTrack), amount);
        }

        finishTrack(master, *masterBuffer, transport);
        sidechainPass(state, transport, *masterBuffer);
    }

    dropIdleRenderers();
    endFrame();
    frameNumber = frameNumber == std::numeric_limits<int64_t>::max() ? 0 : frameNumber + 1;
}

TrackPtr LiveEngine::outputTarget(const TrackPtr& track, LiveState& state, const TrackPtr& fallback)
{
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

float LiveEngine::trackAmount(const TrackPtr& track, const TrackPtr& target, const LiveState& state) const
{
    if (!target || (track->muted && !track->solo))
        return 0.0f;

    float amount = 0.0f;
    if (target->type == TrackType::Return) {
        // The send first: the walks below are the costly part, and most
        // tracks send nothing to most returns.
        const auto& returns = state.returnTracks;
        const auto position = std::find(returns.begin(), returns.end(), target);
        const auto index = size_t(position - returns.begin());
        if (position == returns.end() || index >= track->sends.size())
            return 0.0f;
        amount = track->sends[index];
        if (amount == 0.0f || !hasVideoThisFrame(track, state) || isSilencedByGroup(track, target, state))
            return 0.0f;
        constexpr int postFader = 1;
        if (getReturnSendType(target) == postFader) {
            const float fader = crossfadeGain(*track, crossfadeEqualPower, state) * effectiveVolume(*track, state);
            amount *= getLinkVolume(track->deviceChain) ? std::min(1.0f, fader / 0.8f) : fader;
        }
    } else {
        if (track->mutedViaSolo || !hasVideoThisFrame(track, state))
            return 0.0f;
        const float crossfader = state.masterTrack ? state.masterTrack->crossfader : 0.0f;
        amount = crossfadeCurve(crossfadeEqualPower, int(track->crossfadeAssign), crossfader) * trackFaderOpacity(track);
    }
    // Sends come from the network unchecked; an infinite one would turn the
    // return and the master into NaN.
    if (getMuteVideo(track) || !std::isfinite(amount))
        return 0.0f;
    return std::clamp(amount, 0.0f, 1.0f);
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
        for (const TrackPtr& child : childTracks(track, state)) {
            if (child && !drawnThisFrame(*child))
                mixTrack(child, track, transport, state);
        }
        break;
    case TrackType::Midi:
        buffer->toBuffer()->clear();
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

void LiveEngine::mixTrack(const TrackPtr& track, const TrackPtr& fallback, const TransportState& transport,
                          LiveState& state)
{
    const TrackPtr target = outputTarget(track, state, fallback);
    const float amount = trackAmount(track, target, state);
    if (amount > 0) {
        const auto picture = drawTrack(track, transport, state);
        blendLayer(picture, getBufferById(target->id)->toBuffer(), getBlendMode(track), amount);
    }
}

std::shared_ptr<Fbo> LiveEngine::drawReturnTrack(const TrackPtr& returnTrack, const TransportState& transport,
                                                 LiveState& state)
{
    const auto buffer = getTrackBuffer(returnTrack->id, returnTrack->name, getUse32bitFbos(returnTrack));
    if (drawnThisFrame(*returnTrack))
        return buffer->toBuffer();

    buffer->toBuffer()->clear();
    for (const TrackPtr& track : state.tracks) {
        if (!track)
            continue;
        const float amount = trackAmount(track, returnTrack, state);
        if (amount > 0)
            blendLayer(drawTrack(track, transport, state), buffer->toBuffer(), getBlendMode(track), amount);
    }
    // Returns are not drawn for this: one earlier in the list gives its
    // picture of this frame, a later one that of the previous frame, so
    // returns feed each other without recursion.
    for (const TrackPtr& sender : state.returnTracks) {
        if (!sender)
            continue;
        const float amount = trackAmount(sender, returnTrack, state);
        if (amount > 0) {
            const auto picture = getTrackBuffer(sender->id, sender->name, getUse32bitFbos(sender))->toBuffer();
            blendLayer(picture, buffer->toBuffer(), getBlendMode(sender), amount);
        }
    }

    finishTrack(returnTrack, *buffer, transport);
    drawnTracks.insert(returnTrack->id);
    return buffer->toBuffer();
}

void LiveEngine::blendLayer(std::shared_ptr<Fbo> layer, const std::shared_ptr<Fbo>& target, int mode, float amount)
{
    Renderer* renderer = Renderer::get();
    const ivec2 size = target->getSize();
    // Of the target's precision, or a float track is cut to 8 bits by every mode pass.
    if (needsResize(blendScratch, size) || blendScratch->isFloat() != target->isFloat())
        blendScratch = renderer->CreateFbo(size, TextureFormat{false, target->isFloat()});
    // Drawing from a picture into itself is undefined in OpenGL (a return
    // that sends to itself, a track routed to itself).
    if (layer == target) {
        if (needsResize(layerCopy, size) || layerCopy->isFloat() != target->isFloat())
            layerCopy = renderer->CreateFbo(size, TextureFormat{false, target->isFloat()});
        layer->blit(layerCopy);
        layer = layerCopy;
    }

    if (mode == 0) {
        additiveBlender->add(target, layer->getTexture(), vec2{float(size.x), float(size.y)}, false, amount);
        return;
    }
    const auto shader = blendShaders.find(mode);
    if (shader == blendShaders.end()) {
        layer->blit(target);
        return;
    }
    shader->second->setUniform("amount", amount);
    shader->second->setTexture("baseTex", target->getTexture());
    shader->second->setTexture("blendTex", layer->getTexture());
    shader->second->process(blendScratch);
    // Held until the next pass of this mode otherwise: whole pictures of buffers dropped meanwhile.
    shader->second->setTexture("baseTex", nullptr);
    shader->second->setTexture("blendTex", nullptr);
    blendScratch->blit(target);
}
