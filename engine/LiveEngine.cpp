#include "engine/LiveEngine.h"

#include "engine/AudioTrack.h"
#include "engine/BuiltinPlugins.h"
#include "engine/TrackMix.h"
#include "foundation/TapKey.h"
#include "renderer/GlState.h"

#include <algorithm>
#include <limits>

using kestrava::foundation::tapKey;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TrackType;
using kestrava::foundation::live::TransportState;

namespace {
// Device apps whose devices get plugin instances.
const std::vector<int32_t> acceptedDeviceApps{0, 1};
} // namespace

LiveEngine::LiveEngine(const kestrava::foundation::LinkConfig& config) : LiveEngineBase(config, acceptedDeviceApps)
{
    builtin_plugins::registerAll(pluginManager);
}

// The renderers go first, the blend passes and scratch targets last, as declared.
LiveEngine::~LiveEngine() = default;

void LiveEngine::setup() { blender.setup(); }

void LiveEngine::resetRenderers()
{
    for (auto& [id, renderer] : renderers)
        renderer->reset();
}

void LiveEngine::beginFrame(const ivec2& size)
{
    buffers.beginFrame(size);
    drawnTracks.clear();
    if (hasVideoMemo.size() > 2 * (lastTrackCount + 16))
        hasVideoMemo.clear();
}

void LiveEngine::endFrame() { buffers.endFrame(); }

bool LiveEngine::hasLiveTap(const Track& track) const
{
    for (const char* tap : {"Pre FX", "Post FX", "Post Mixer"})
        if (buffers.taps().count(tapKey(track.id, tap)) != 0)
            return true;
    return false;
}

bool LiveEngine::drawnThisFrame(const Track& track) const
{
    return drawnTracks.count(track.id) != 0;
}

float LiveEngine::amountInto(const TrackPtr& track, const TrackPtr& target, const LiveState& state) const
{
    return trackAmount(track, target, state, crossfadeEqualPower,
                       [&](const TrackPtr& sender) { return hasVideoThisFrame(sender, state); });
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
    // Only the renderer touches GL state until the frame ends, so state it has
    // set need not be set again (the window's frame may have opened one already).
    const kestrava::lumaweave::GlFrame frame;
    lastTrackCount = state.tracks.size() + state.returnTracks.size();
    beginFrame(size);
    updateMayShow(state);
    frameTracks.clear();
    for (const size_t index : mayShowKept.showing)
        frameTracks.push_back(state.tracks[index]);

    if (const TrackPtr master = state.masterTrack) {
        const auto masterBuffer = getTrackBuffer(master->id, "master", getUse32bitFbos(master));
        masterBuffer->toBuffer()->clear();

        mixTracks(frameTracks, master, true, transport, state);

        // Only the returns a send can reach (Live offers no more); of those,
        // one is drawn whatever its amount (its taps, effects and output stay
        // live) but only while something can feed it or a tap reads it.
        const size_t returnCount = std::min(state.returnTracks.size(), Track::sendCount);
        for (size_t index = 0; index < returnCount; ++index) {
            const TrackPtr& returnTrack = state.returnTracks[index];
            if (!returnTrack || (!hasVideoThisFrame(returnTrack, state) && !hasLiveTap(*returnTrack)))
                continue;
            const TrackPtr target = outputTarget(returnTrack, state, master);
            const float amount = amountInto(returnTrack, target, state);
            const auto picture = drawReturnTrack(returnTrack, transport, state);
            if (amount > 0)
                blender.blend(picture, buffers.getBufferById(target->id)->toBuffer(), getBlendMode(returnTrack),
                              amount);
        }

        finishTrack(master, *masterBuffer, transport);
        sidechainPass(state, transport, *masterBuffer);
    }

    dropIdleRenderers();
    endFrame();
    frameTracks.clear(); // holds no track between frames
    frameNumber = frameNumber == std::numeric_limits<int64_t>::max() ? 0 : frameNumber + 1;
}

void LiveEngine::sidechainPass(LiveState& state, const TransportState& transport, DoubleBuffer& master)
{
    static const juce::String postFx("Post FX"); // made once: a large set asks per track and frame
    if (!pluginManager.anyTapKeyUsed())
        return;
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
