#pragma once
// Track renderers: the per-track objects that draw the picture of a Live audio
// track into the track's buffer. The compositor keeps one per audio track id,
// makes it on the track's first draw, draws it at most once per frame and
// deletes it (through the base) once its Track object is gone. A renderer
// never keeps its track alive. Main thread only, inside LiveEngine::draw and
// the core's state-reset callback.
#include "foundation/live/LiveState.h"
#include "media/TrackPlayer.h"
#include "renderer/Processors.h"
#include "renderer/Renderer.h"

#include <memory>

class LiveEngine;

class LiveTrackBase {
public:
    explicit LiveTrackBase(const std::shared_ptr<kestrava::foundation::live::Track>& track) : track(track) {}
    virtual ~LiveTrackBase() = default;
    LiveTrackBase(const LiveTrackBase&) = delete;
    LiveTrackBase& operator=(const LiveTrackBase&) = delete;

    // Leaves the track's picture on the write side of its buffer.
    virtual void draw(LiveEngine& engine, const kestrava::foundation::live::TransportState& transport,
                      kestrava::foundation::live::LiveState& state);
    // Back to the initial playback state (every state reset).
    virtual void reset();

    // Also true for a renderer whose track was never set.
    bool isExpired() const { return track.expired(); }
    std::shared_ptr<kestrava::foundation::live::Track> lockTrack() const { return track.lock(); }

private:
    std::weak_ptr<kestrava::foundation::live::Track> track;
};

// An audio track: the frame of its playing clip fitted by its stretch mode, or,
// while it monitors its input, the picture of its input track at the tap its
// input routing channel names ("Pre FX", "Post FX" or "Post Mixer").
class AudioTrack : public LiveTrackBase {
public:
    explicit AudioTrack(const std::shared_ptr<kestrava::foundation::live::Track>& track);
    // The blender goes before the clip player.
    ~AudioTrack() override;

    void draw(LiveEngine& engine, const kestrava::foundation::live::TransportState& transport,
              kestrava::foundation::live::LiveState& state) override;
    // Every clip player re-seeks at its next update.
    void reset() override;

    // For tests.
    TrackPlayer& getPlayer() { return player; }

private:
    void drawClips(const std::shared_ptr<kestrava::lumaweave::Fbo>& output,
                   const std::shared_ptr<kestrava::foundation::live::Track>& track);

    TrackPlayer player;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> blender;
};
