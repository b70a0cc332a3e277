#pragma once
// What a track renderer may ask of the compositor while it draws a frame: the
// buffers of tracks, tap pictures and the finished picture of another track.
// The compositor implements it and hands it to each draw call; a renderer
// keeps no reference past the call. Main thread, inside the compositor's draw,
// with the OpenGL context current.
#include "engine/TrackProperties.h"
#include "foundation/live/LiveState.h"
#include "renderer/DoubleBuffer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

class FrameServices {
public:
    // The buffer of a track id with the requested precision (a buffer of the
    // other precision is replaced by a new, opaque black one).
    virtual std::shared_ptr<DoubleBuffer> getTrackBuffer(int64_t id, const juce::String& name, bool want32) = 0;
    // The track's finished picture in this frame: drawn now, or the one drawn
    // already (a track is drawn at most once per frame, so inputs that loop end).
    virtual std::shared_ptr<kestrava::lumaweave::Fbo> drawTrack(
        const TrackPtr& track, const kestrava::foundation::live::TransportState& transport,
        kestrava::foundation::live::LiveState& state) = 0;
    // The tap or sidechain picture under a key (foundation/TapKey.h), made on
    // demand; it lives while something asks for it in every frame. None for
    // `want32` keeps the precision it has.
    virtual std::shared_ptr<kestrava::lumaweave::Fbo> getSidechainBuffer(uint64_t key,
                                                                        std::optional<bool> want32) = 0;
    // Counts the frames drawn, one more each frame (from 0 again past the largest).
    virtual int64_t getFrameNumber() const = 0;

protected:
    ~FrameServices() = default;
};
