#include "engine/LiveTrackBase.h"

#include "engine/LiveEngine.h"
#include "engine/TrackProperties.h"
#include "foundation/TapKey.h"

using kestrava::foundation::tapKey;
using kestrava::foundation::live::LiveState;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

void LiveTrackBase::draw(LiveEngine&, const TransportState&, LiveState&) {}

void LiveTrackBase::reset() {}

void AudioTrack::draw(LiveEngine& engine, const TransportState& transport, LiveState& state)
{
    const TrackPtr track = lockTrack();
    if (!track)
        return;
    const auto output = engine.getTrackBuffer(track->id, track->name, getUse32bitFbos(track))->toBuffer();

    constexpr int32_t inputNotReported = 6;
    constexpr int32_t monitorIn = 0, monitorAuto = 1;
    const bool showsInput = track->inputRoutingType != inputNotReported &&
                            (track->currentMonitoringState == monitorIn ||
                             (track->currentMonitoringState == monitorAuto && track->arm && !isClipActive())) &&
                            getFollowRoutings(track);
    if (!showsInput) {
        drawClips(output);
        return;
    }

    const TrackPtr source = inputSourceTrack(track, state);
    if (!source) {
        output->clear();
        return;
    }
    // Only to bring the source's taps up to date in this frame.
    engine.drawTrack(source, transport, state);
    // Always 8-bit, whatever the source's precision.
    engine.getSidechainBuffer(tapKey(source->id, track->inputRoutingChannel), false)->blit(output);
}

void AudioTrack::drawClips(const std::shared_ptr<Fbo>& output)
{
    // No clip player draws frames yet: a track without a frame is transparent black.
    output->clear();
}
