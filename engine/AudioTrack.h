#pragma once
// The track renderer of a Live audio track: the frame of its playing clip
// fitted by its stretch mode, or, while it monitors its input, the picture of
// its input track at the tap its input routing channel names ("Pre FX", "Post
// FX" or "Post Mixer"). Owns the track's clip player. Main thread, as its base.
//
// A clip picture costs a pass only when it is not already there: a buffer
// that provably holds the very picture drawn into it in the previous frame,
// fitted the same way, and that nothing else drew into since (no effect runs
// on the track) is kept as it is. A picture whose movie is slower than the
// display, or whose decoder lags, would otherwise cost a full-size pass a frame.
#include "engine/LiveTrackBase.h"
#include "media/TrackPlayer.h"
#include "renderer/Helpers.h"
#include "renderer/Processors.h"
#include "renderer/Renderer.h"

#include <cstdint>
#include <memory>
#include <optional>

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
    // What drawClips drew last, to tell whether the buffer still holds it.
    struct Drawn {
        std::weak_ptr<kestrava::lumaweave::Fbo> target;
        uint64_t picture = 0; // TrackPlayer::pictureSerial, never 0 here
        StretchMode mode = StretchMode(0);
        FloatRect rect;
        int64_t frame = 0;
        uint64_t stamp = 0; // the target's Fbo::drawStamp once drawn
    };

    void drawClips(const std::shared_ptr<kestrava::lumaweave::Fbo>& output,
                   const std::shared_ptr<kestrava::foundation::live::Track>& track, int64_t frameNumber);
    bool stillHolds(const Drawn& now, const std::shared_ptr<kestrava::foundation::live::Track>& track) const;

    TrackPlayer player;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> blender;
    std::optional<Drawn> drawn;
};
