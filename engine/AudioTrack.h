#pragma once
// The track renderer of a Live audio track: the frame of its playing clip
// fitted by its stretch mode, or, while it monitors its input, the picture of
// its input track at the tap its input routing channel names ("Pre FX", "Post
// FX" or "Post Mixer"). Owns the track's clip player. Main thread, as its base.
#include "engine/LiveTrackBase.h"
#include "media/TrackPlayer.h"
#include "renderer/Processors.h"
#include "renderer/Renderer.h"

#include <memory>

class AudioTrack : public LiveTrackBase {
public:
    explicit AudioTrack(const std::shared_ptr<kestrava::foundation::live::Track>& track);
    // The blender goes before the clip player.
    ~AudioTrack() override;

    void draw(FrameServices& frame, const kestrava::foundation::live::TransportState& transport,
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
