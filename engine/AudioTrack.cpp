#include "engine/AudioTrack.h"

#include "engine/TrackProperties.h"
#include "foundation/TapKey.h"
#include "renderer/Helpers.h"

#include <limits>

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
        drawClips(output, track, frame.getFrameNumber());
        return;
    }
    drawn.reset();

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

void AudioTrack::drawClips(const std::shared_ptr<Fbo>& output, const TrackPtr& track, int64_t frameNumber)
{
    const auto frame = player.texture();
    if (!frame) {
        drawn.reset();
        output->clear();
        return;
    }
    const auto mode = StretchMode(getStretchMode(track));
    Drawn now{output, player.pictureSerial(), mode, stretchRect(frame->getSize(), output->getSize(), mode),
              frameNumber};
    if (stillHolds(now, track)) {
        drawn->frame = frameNumber;
        return;
    }
    blender->copy(output, frame, {now.rect.getWidth(), now.rect.getHeight()}, true, 1.0f);
    now.stamp = output->drawStamp();
    drawn = std::move(now);
}

bool AudioTrack::stillHolds(const Drawn& now, const TrackPtr& track) const
{
    if (!drawn || now.picture == 0 || drawn->picture != now.picture || drawn->mode != now.mode ||
        !(drawn->rect == now.rect))
        return false;
    // Drawn in the frame before: a frame not shown may have given the buffer
    // back to the pool, or left the track to another path.
    if (drawn->frame == std::numeric_limits<int64_t>::max() || drawn->frame + 1 != now.frame)
        return false;
    // The same target (the write side it was: with no effect the frame's
    // swaps bring it back) that nothing drew into since.
    const auto target = now.target.lock();
    if (drawn->target.lock() != target || target->drawStamp() != drawn->stamp)
        return false;
    // Effects draw on the track's buffers: the stamps would show it, but
    // nothing is kept beside one at all.
    if (track->deviceChain)
        for (const auto& device : track->deviceChain->devices)
            if (device && device->role == kestrava::foundation::live::DeviceRole::Effect && device->isActive)
                return false;
    return true;
}
