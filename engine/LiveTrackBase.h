#pragma once
// The base of the track renderers: the per-track objects that draw the picture
// of a Live track into the track's buffer (engine/AudioTrack.h). The
// compositor keeps one per audio track id, makes it on the track's first draw,
// draws it at most once per frame and deletes it (through the base) once its
// Track object is gone. A renderer never keeps its track alive, and reaches the
// compositor only through the FrameServices of its draw call. Main thread
// only, inside LiveEngine::draw and the core's state-reset callback.
#include "engine/FrameServices.h"
#include "foundation/live/LiveState.h"

#include <memory>

class LiveTrackBase {
public:
    explicit LiveTrackBase(const std::shared_ptr<kestrava::foundation::live::Track>& track) : track(track) {}
    virtual ~LiveTrackBase() = default;
    LiveTrackBase(const LiveTrackBase&) = delete;
    LiveTrackBase& operator=(const LiveTrackBase&) = delete;

    // Leaves the track's picture on the write side of its buffer.
    virtual void draw(FrameServices&, const kestrava::foundation::live::TransportState&,
                      kestrava::foundation::live::LiveState&)
    {
    }
    // Back to the initial playback state (every state reset).
    virtual void reset() {}

    // Also true for a renderer whose track was never set.
    bool isExpired() const { return track.expired(); }
    std::shared_ptr<kestrava::foundation::live::Track> lockTrack() const { return track.lock(); }

private:
    std::weak_ptr<kestrava::foundation::live::Track> track;
};
