#pragma once
// The compositor. Once per displayed frame, draw() renders the mirrored Live
// set the way Live mixes audio: every track that can contribute a picture is
// drawn into its own double buffer (clips through its track renderer, a video
// instrument, or the tracks of a group), runs through its video effects, and
// is blended into the buffer its output goes to (the master, its group, a
// return through a send, or a routed track) with its blend mode and an amount
// from mute, solo, volume, crossfader and sends. Racks mix their chains; taps
// ("Pre FX", "Post FX", "Post Mixer") feed track inputs and plugin sidechains.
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
// compositor drops it) and its track renderers. Main thread only; setup()
// once and draw() once per frame with the OpenGL context current.
#include "engine/LiveTrackBase.h"
#include "engine/TrackProperties.h"
#include "foundation/LinkConfig.h"
#include "foundation/LiveEngineBase.h"
#include "foundation/live/LiveState.h"
#include "plugins/VideoPlugin.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/Processors.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class LiveEngine : public kestrava::foundation::LiveEngineBase {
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
    std::shared_ptr<DoubleBuffer> findTrackBuffer(int64_t id) const;
    void resetRenderers();
    int64_t getFrameNumber() const { return frameNumber; }
    // The crossfader's curve from the next frame on: equal power or linear (the default).
    void setCrossfadeEqualPower(bool equalPower) { crossfadeEqualPower = equalPower; }

    // Steps of a frame, also used by the track renderers. Only valid inside draw().

    // The buffer of an id with the requested precision (a buffer of the other
    // precision is replaced by a new, opaque black one).
    std::shared_ptr<DoubleBuffer> getTrackBuffer(int64_t id, const juce::String& name, bool want32);
    // The buffer of a blend target, whatever its precision; a new 8-bit one when none exists.
    std::shared_ptr<DoubleBuffer> getBufferById(int64_t id);
    // The track's finished picture in this frame: drawn now, or the one drawn already.
    std::shared_ptr<kestrava::lumaweave::Fbo> drawTrack(const TrackPtr& track,
                                                        const kestrava::foundation::live::TransportState& transport,
                                                        kestrava::foundation::live::LiveState& state);
    std::shared_ptr<kestrava::lumaweave::Fbo> drawReturnTrack(
        const TrackPtr& track, const kestrava::foundation::live::TransportState& transport,
        kestrava::foundation::live::LiveState& state);
    // Mode 0 adds, 1-27 are the blend-mode passes, any other mode copies the
    // layer over the target (the amount is then ignored).
    void blendLayer(std::shared_ptr<kestrava::lumaweave::Fbo> layer,
                    const std::shared_ptr<kestrava::lumaweave::Fbo>& target, int mode, float amount);
    LiveTrackBase* getTrackRenderer(const TrackPtr& track);
    // Where the track's output goes; `fallback` for routings that are not
    // followed (the master at the top level, the group inside a group).
    TrackPtr outputTarget(const TrackPtr& track, kestrava::foundation::live::LiveState& state,
                          const TrackPtr& fallback);
    // The opacity with which the track is blended into `target` (none gives 0).
    float trackAmount(const TrackPtr& track, const TrackPtr& target,
                      const kestrava::foundation::live::LiveState& state) const;

    // Effect chains, instruments and racks (LiveEngineChains.cpp).

    // The picture is on the buffer's read side; the result ends on its write side.
    void applyEffects(const ChainPtr& chain, DoubleBuffer& buffer,
                      const kestrava::foundation::live::TransportState& transport);
    void applyEffectRack(const kestrava::foundation::live::Device& rack, DoubleBuffer& buffer,
                         const kestrava::foundation::live::TransportState& transport);
    // Into a target the caller has cleared.
    void drawInstrument(const ChainPtr& chain, const std::shared_ptr<kestrava::lumaweave::Fbo>& target,
                        const kestrava::foundation::live::TransportState& transport);
    void drawInstrumentRack(const kestrava::foundation::live::Device& rack,
                            const std::shared_ptr<kestrava::lumaweave::Fbo>& target,
                            const kestrava::foundation::live::TransportState& transport);
    // The tap or sidechain picture under a key, made on demand (opaque black);
    // it lives while something asks for it in every frame. A reader that
    // needs no precision passes none: a tap asked for at two precisions would
    // be made anew at every request.
    std::shared_ptr<kestrava::lumaweave::Fbo> getSidechainBuffer(uint64_t key, std::optional<bool> want32);
    // Whether the track can contribute a picture at all. `depth` counts steps
    // through sends and input routings: a group or return two steps away counts
    // as having one without being examined.
    static bool hasVideo(const TrackPtr& track, const kestrava::foundation::live::LiveState& state, int depth);
    // hasVideo at depth 0 for this frame: an audio track's clips count only
    // while one can show (clipsCanShow), and devices only while one of them
    // can draw (chainCanDraw), so a set of stopped clips and of Live's own
    // effects costs no buffer, clear or blend.
    bool hasVideoNow(const TrackPtr& track, const kestrava::foundation::live::LiveState& state) const;
    // The chain, or a rack in it, holds an active effect or instrument that
    // has a plugin.
    bool chainCanDraw(const kestrava::foundation::live::Chain& chain) const;
    // A clip of the track is triggered or playing, or the track plays an
    // arrangement that holds clips.
    static bool clipsCanShow(const kestrava::foundation::live::Track& track);

    // Deeper nests of groups, input routings or racks from the peer are passed
    // over: each level holds a frame-sized buffer and a stack frame.
    static constexpr int maxNesting = 64;

private:
    void beginFrame(const ivec2& size);
    void endFrame();
    // Drops the renderers of tracks gone, and of tracks that showed nothing
    // and have no clip that could: their players and media go with them.
    void dropIdleRenderers();
    bool drawnThisFrame(const kestrava::foundation::live::Track& track) const;
    // hasVideoNow, worked out once per frame.
    bool hasVideoThisFrame(const TrackPtr& track, const kestrava::foundation::live::LiveState& state) const;
    // Whether something reads one of the track's taps: it must then be drawn,
    // if only to clear them.
    bool hasLiveTap(const kestrava::foundation::live::Track& track) const;
    // Draws the track and blends it into its output target when its amount
    // there is above 0; `fallback` as for outputTarget.
    void mixTrack(const TrackPtr& track, const TrackPtr& fallback,
                  const kestrava::foundation::live::TransportState& transport,
                  kestrava::foundation::live::LiveState& state);
    // The steps a track, a return and the master share once their own picture
    // is on the buffer's write side: "Pre FX" tap, effects, "Post FX" and
    // "Post Mixer" taps.
    void finishTrack(const TrackPtr& track, DoubleBuffer& buffer,
                     const kestrava::foundation::live::TransportState& transport);
    void sidechainPass(kestrava::foundation::live::LiveState& state,
                       const kestrava::foundation::live::TransportState& transport, DoubleBuffer& master);
    std::shared_ptr<kestrava::lumaweave::Fbo> findTap(int64_t trackId, const char* tapName) const;

    // Counts one level of nesting while alive.
    struct NestingLevel {
        explicit NestingLevel(int& level) : level(++level) {}
        ~NestingLevel() { --level; }
        int& level;
    };

    int64_t frameNumber = 0;
    bool crossfadeEqualPower = false;
    ivec2 renderSize{-1, -1};
    std::shared_ptr<kestrava::lumaweave::Fbo> blendScratch;
    // A layer blended into its own target goes through this copy first.
    std::shared_ptr<kestrava::lumaweave::Fbo> layerCopy;
    std::unordered_map<int, std::unique_ptr<kestrava::lumaweave::ShaderProcessor>> blendShaders;
    std::unordered_map<int64_t, std::shared_ptr<DoubleBuffer>> trackBuffers;
    std::unordered_set<int64_t> usedBufferIds;
    TapBuffers tapBuffers;
    std::unordered_set<uint64_t> requestedTapKeys;
    // Tracks drawn in this frame; ids come from the peer, so it starts empty each frame.
    std::unordered_set<int64_t> drawnTracks;
    mutable std::unordered_map<const kestrava::foundation::live::Track*, bool> hasVideoMemo;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> additiveBlender;
    std::map<int64_t, std::unique_ptr<LiveTrackBase>> renderers;
    int nesting = 0;
};
