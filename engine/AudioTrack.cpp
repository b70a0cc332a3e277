#include "engine/AudioTrack.h"

#include "engine/TrackProperties.h"
#include "foundation/TapKey.h"
#include "renderer/Helpers.h"

using kestrava::foundation::tapKey;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

AudioTrack::AudioTrack(const TrackPtr& track)
    : LiveTrackBase(track), blender(std::make_unique<kestrava::lumaweave::BlendProcessor>())
{
}

AudioTrack::~AudioTrack() { blender.reset(); }

void AudioTrack::reset() { player.resync(); }

void AudioTrack::draw(FrameServices& frame, const TransportState& transport, LiveState& state)
{
    const TrackPtr track = lockTrack();
    if (!track)
        return;
    player.update(track, transport, getTimeOffset(track));
    const auto output = frame.getTrackBuffer(track->id, track->name, getUse32bitFbos(track))->toBuffer();

    constexpr int32_t inputNotReported = 6;
    constexpr int32_t monitorIn = 0, monitorAuto = 1;
    const bool showsInput = track->inputRoutingType != inputNotReported &&
                            (track->currentMonitoringState == monitorIn ||
                             (track->currentMonitoringState == monitorAuto && track->arm && !player.isActive())) &&
                            getFollowRoutings(track);
    if (!showsInput) {
        drawClips(output, track);
        return;
    }

    const TrackPtr source = inputSourceTrack(track, state);
    if (!source) {
        output->clear();
        return;
    }
    // Only to bring the source's taps up to date in this frame.
    frame.drawTrack(source, transport, state);
    // Made 8-bit when only inputs read it; a sidechain of the source may ask for its precision.
    frame.getSidechainBuffer(tapKey(source->id, track->inputRoutingChannel), std::nullopt)->blit(output);
}

void AudioTrack::drawClips(const std::shared_ptr<Fbo>& output, const TrackPtr& track)
{
    const auto frame = player.texture();
    if (!frame) {
        output->clear();
        return;
    }
    const FloatRect r = stretchRect(frame->getSize(), output->getSize(), StretchMode(getStretchMode(track)));
    blender->copy(output, frame, {r.getWidth(), r.getHeight()}, true, 1.0f);
}
