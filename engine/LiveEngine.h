#pragma once
// The compositor. Once per displayed frame, draw() renders the mirrored Live
// set the way Live mixes audio: every track that can contribute a picture is
// drawn into its own double buffer (clips through its track renderer, a video
// instrument, or the tracks of a group), runs through its video effects, and
// is blended into the buffer its output goes to (the master, its group, a
// return through a send, or a routed track) with its blend mode and an amount
// from mute, solo, volume, crossfader and sends (engine/TrackMix.h). Racks mix
// their chains; taps ("Pre FX", "Post FX", "Post Mixer") feed track inputs and
// plugin sidechains.
//
// Where each step lives: the frame's order (tracks, returns, master,
// sidechains) and the track renderers here and in LiveEngine.cpp; the steps
// of one track, from its picture through its effects to its blend, in
// LiveEngineTrack.cpp; whether a track can show anything in
// LiveEngineHasVideo.cpp; the buffers and taps of a frame in BufferPool; the
// blend passes in LayerBlender.
//
// Buffer convention: a picture is drawn on a buffer's write side, one swap
// hands it to the effects, and the chain ends with one more swap, so a
// finished picture is always on the write side (toBuffer). After draw() the
// master's buffer (findTrackBuffer(master id)) and each return's buffer hold
// their pictures there.
//
// Routings, groups and inputs come from the peer and may form loops: every
// track is drawn at most once per frame and every walk ends.
//
// Its base owns the live link and the plugin host; the constructor fills the
// plugin registry with the device classes the program understands. The
// compositor owns its buffers (shared: a holder keeps one alive after the
// compositor drops it) and its track renderers, which reach it only through
// FrameServices. Main thread only; setup() once and draw() once per frame with
// the OpenGL context current.
#include "engine/BufferPool.h"
#include "engine/FrameServices.h"
#include "engine/LayerBlender.h"
#include "engine/LiveTrackBase.h"
#include "engine/TrackProperties.h"
#include "foundation/LinkConfig.h"
#include "foundation/LiveEngineBase.h"
#include "foundation/live/LiveState.h"
#include "plugins/VideoPlugin.h"
#include "renderer/DoubleBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

class LiveEngine : public kestrava::foundation::LiveEngineBase, private FrameServices {
public:
    // The program's link configuration unless a test chooses its ports.
    explicit LiveEngine(const kestrava::foundation::LinkConfig& config = kestrava::foundation::LinkConfig());
    ~LiveEngine() override;
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // Builds the 27 blend-mode passes and the additive blender; shader errors
    // propagate (std::runtime_error).
    void setup();
    // One frame at `size`. The state must have a master track; a state without
    // one draws nothing. The state is written only where a group named by a
    // track's output is not known yet (it is created, as the routes would).
    void draw(const ivec2& size, kestrava::foundation::live::LiveState& state,
              const kestrava::foundation::live::TransportState& transport);
    // Empty when none exists; does not count as a use.
    std::shared_ptr<DoubleBuffer> findTrackBuffer(int64_t id) const { return buffers.findTrackBuffer(id); }
    void resetRenderers();
    int64_t getFrameNumber() const override { return frameNumber; }
    // The crossfader's curve from the next frame on: equal power or linear (the default).
    void setCrossfadeEqualPower(bool equalPower) { crossfadeEqualPower = equalPower; }

    // The tap or sidechain picture under a key, made on demand (opaque black);
    // it lives while something asks for it in every frame. A reader that
    // needs no precision passes none: a tap asked for at two precisions would
    // be made anew at every request.
    std::shared_ptr<kestrava::lumaweave::Fbo> getSidechainBuffer(uint64_t key, std::optional<bool> want32) override
    {
        return buffers.getSidechainBuffer(key, want32);
    }

    // Whether the track can contribute a picture at all. `depth` counts steps
    // through sends and input routings: a group or return two steps away counts
    // as having one without being examined.
    static bool hasVideo(const TrackPtr& track, const kestrava::foundation::live::LiveState& state, int depth);

    // Deeper nests of groups, input routings or racks from the peer are passed
    // over: each level holds a frame-sized buffer and a stack frame.
    static constexpr int maxNesting = 64;

private:
    // The frame (LiveEngine.cpp).

    void beginFrame(const ivec2& size);
    void endFrame();
    // Fills the "Post FX" sidechains that plugins read, once every track is drawn.
    void sidechainPass(kestrava::foundation::live::LiveState& state,
                       const kestrava::foundation::live::TransportState& transport, DoubleBuffer& master);
    LiveTrackBase* getTrackRenderer(const TrackPtr& track);
    // Drops the renderers of tracks gone, and of tracks that showed nothing
    // and have no clip that could: their players and media go with them.
    void dropIdleRenderers();
    bool drawnThisFrame(const kestrava::foundation::live::Track& track) const;
    // Whether something reads one of the track's taps: it must then be drawn,
    // if only to clear them.
    bool hasLiveTap(const kestrava::foundation::live::Track& track) const;
    // trackAmount (engine/TrackMix.h) with this frame's settings and hasVideoThisFrame.
    float amountInto(const TrackPtr& track, const TrackPtr& target,
                     const kestrava::foundation::live::LiveState& state) const;

    // The steps of one track (LiveEngineTrack.cpp).

    std::shared_ptr<DoubleBuffer> getTrackBuffer(int64_t id, const juce::String& name, bool want32) override
    {
        return buffers.getTrackBuffer(id, name, want32);
    }
    std::shared_ptr<kestrava::lumaweave::Fbo> drawTrack(const TrackPtr& track,
                                                        const kestrava::foundation::live::TransportState& transport,
                                                        kestrava::foundation::live::LiveState& state) override;
    std::shared_ptr<kestrava::lumaweave::Fbo> drawReturnTrack(
        const TrackPtr& track, const kestrava::foundation::live::TransportState& transport,
        kestrava::foundation::live::LiveState& state);
    // Draws each track not yet drawn this frame whose amount into its output
    // target is above 0, in order, then blends them into their targets in the
    // same order; `fallback` as for outputTarget (engine/TrackMix.h). Drawing
    // all first binds a target once for all its tracks instead of again after
    // every track's own passes; nothing drawn reads a target before its
    // blends (a group's children are mixed inside the group's own draw).
    // `skipGroupMembers`: leave out tracks that a group mixes.
    void mixTracks(const std::vector<TrackPtr>& tracks, const TrackPtr& fallback, bool skipGroupMembers,
                   const kestrava::foundation::live::TransportState& transport,
                   kestrava::foundation::live::LiveState& state);
    // The steps a track, a return and the master share once their own picture
    // is on the buffer's write side: "Pre FX" tap, effects, "Post FX" and
    // "Post Mixer" taps.
    void finishTrack(const TrackPtr& track, DoubleBuffer& buffer,
                     const kestrava::foundation::live::TransportState& transport);
    // The picture is on the buffer's read side; the result ends on its write side.
    void applyEffects(const ChainPtr& chain, DoubleBuffer& buffer,
                      const kestrava::foundation::live::TransportState& transport);
    void applyEffectRack(const kestrava::foundation::live::Device& rack, DoubleBuffer& buffer,
                         const kestrava::foundation::live::TransportState& transport);
    // Replaces the target's picture: cleared first unless the instrument that
    // draws writes every pixel (Instrument::coversOutput).
    void drawInstrument(const ChainPtr& chain, const std::shared_ptr<kestrava::lumaweave::Fbo>& target,
                        const kestrava::foundation::live::TransportState& transport);
    // Into a target the caller has cleared.
    void drawInstrumentRack(const kestrava::foundation::live::Device& rack,
                            const std::shared_ptr<kestrava::lumaweave::Fbo>& target,
                            const kestrava::foundation::live::TransportState& transport);

    // Whether a track can show anything (LiveEngineHasVideo.cpp).

    // hasVideo at depth 0 for this frame: an audio track's clips count only
    // while one can show (clipsCanShow), and devices only while one of them
    // can draw (chainCanDraw), so a set of stopped clips and of Live's own
    // effects costs no buffer, clear or blend.
    bool hasVideoNow(const TrackPtr& track, const kestrava::foundation::live::LiveState& state) const;
    // hasVideoNow, worked out once per frame.
    bool hasVideoThisFrame(const TrackPtr& track, const kestrava::foundation::live::LiveState& state) const;
    // The chain, or a rack in it, holds an active effect or instrument that
    // has a plugin.
    bool chainCanDraw(const kestrava::foundation::live::Chain& chain) const;
    bool chainCanDrawWalk(const kestrava::foundation::live::Chain& chain,
                          std::set<const kestrava::foundation::live::Chain*>& seen) const;
    // A clip of the track is triggered or playing, or the track plays an
    // arrangement that holds clips.
    static bool clipsCanShow(const kestrava::foundation::live::Track& track);
    // Which tracks of the list could show a picture, kept while the set's
    // revision (foundation/live/Watched.h) and the list stand still, so that
    // a track whose clips are stopped, whose devices have no plugin and that
    // has no input to show costs nothing per frame. Only what provably cannot
    // show is left out: a track with an input to follow, a group, a return
    // or the master stays in, and hasVideoThisFrame decides.
    void updateMayShow(const kestrava::foundation::live::LiveState& state);
    bool couldShow(const kestrava::foundation::live::Track& track,
                   const kestrava::foundation::live::LiveState& state) const;
    // False only for a listed track found unable to show.
    bool mayShow(const kestrava::foundation::live::Track& track) const { return quietTracks.count(&track) == 0; }

    // Counts one level of nesting while alive.
    struct NestingLevel {
        explicit NestingLevel(int& level) : level(++level) {}
        ~NestingLevel() { --level; }
        int& level;
    };

    int64_t frameNumber = 0;
    bool crossfadeEqualPower = false;
    LayerBlender blender;
    BufferPool buffers;
    // Tracks drawn in this frame; ids come from the peer, so it starts empty each frame.
    std::unordered_set<int64_t> drawnTracks;
    struct HasVideoMemo {
        int64_t frame = -1;
        bool hasVideo = false;
    };
    // Pruned when it outgrows the set (tracks gone leave entries behind).
    mutable std::unordered_map<const kestrava::foundation::live::Track*, HasVideoMemo> hasVideoMemo;
    struct MayShow {
        uint64_t revision = 0;
        const kestrava::foundation::live::LiveState* state = nullptr;
        size_t listedCount = 0;      // the length of the list it was worked out for
        std::vector<size_t> showing; // places in that list that may show
    } mayShowKept;
    std::unordered_set<const kestrava::foundation::live::Track*> quietTracks;
    // This frame's listed tracks that may show, in list order; emptied after the frame.
    std::vector<TrackPtr> frameTracks;
    std::map<int64_t, std::unique_ptr<LiveTrackBase>> renderers;
    int nesting = 0;
    size_t lastTrackCount = 0;
};
