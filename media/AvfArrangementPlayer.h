#pragma once
// Arrangement clip playback. All arrangement clips of a track are laid out on
// one timeline in two compositions, warped clips (time-stretched along their
// warp markers, loops repeated) and unwarped clips (at their own speed), each
// played by its own AvfPlayer that follows Live's beat with drift correction.
// A composition is rebuilt only when its set of clips changes; the build waits
// (across frames, never inside one) for the clips' movies to load, at most
// `assetWait` seconds. Hap movies are refused with a console error; image
// clips contribute nothing.
// Owned by a TrackPlayer. Main thread only, with the renderer's context current.
#include "foundation/live/Track.h"
#include "media/AvfPlayer.h"
#include "media/PlayerBase.h"
#include "platform/media/Composition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// One piece of a clip on the timeline, in seconds: the source range
// [sourceStart, sourceStart + sourceDuration) inserted at destinationStart and
// stretched to destinationDuration.
struct CompositionSegment {
    double sourceStart = 0.0;
    double sourceDuration = 0.0;
    double destinationStart = 0.0;
    double destinationDuration = 0.0;
};

using ClipPtr = std::shared_ptr<kestrava::foundation::live::Clip>;

class AvfArrangementComposition {
public:
    // A clip's loop repetitions stop here: a tiny loop from the peer must not
    // make a composition of millions of segments.
    static constexpr int maxRepetitions = 10000;

    // Clips without a loaded movie asset in `assets` (by clip id) contribute nothing.
    AvfArrangementComposition(const std::vector<ClipPtr>& clips, std::map<int64_t, std::shared_ptr<MovieAsset>> assets,
                              float tempo);

    const std::shared_ptr<const platform::Composition>& composition() const { return built; }
    const std::vector<CompositionSegment>& getSegments() const { return segments; }
    bool hasSegmentAt(float seconds) const;

    // The segments of one clip over a movie of `movieSeconds`, at `tempo`.
    static std::vector<CompositionSegment> clipSegments(const kestrava::foundation::live::Clip& clip,
                                                        double movieSeconds, float tempo);

private:
    std::shared_ptr<const platform::Composition> built;
    std::vector<CompositionSegment> segments;
    std::map<int64_t, std::shared_ptr<MovieAsset>> assets;
};

class AvfArrangementPlayer : public PlayerBase {
public:
    static constexpr double assetWait = 5.0;

    explicit AvfArrangementPlayer(AvfPlayer::Clock clock = {});
    ~AvfArrangementPlayer() override;

    bool isActive() override { return warpedActive || unwarpedActive; }
    void resync() override;
    bool isReady() override;
    bool isPrepared() override { return true; }
    void update(const ClipPtr&, const kestrava::foundation::live::TransportState&, float) override {}
    void prepare(const ClipPtr&, float) override {}

    // Every frame, in every mode: rebuilds the composition whose clips changed.
    void updateClips(const std::shared_ptr<kestrava::foundation::live::Track>& track,
                     const kestrava::foundation::live::TransportState& transport);
    // Arrangement mode only: both players follow the transport.
    void sync(const std::shared_ptr<kestrava::foundation::live::Track>& track,
              const kestrava::foundation::live::TransportState& transport, float timeOffset);

    // Order and content of a clip list, as far as the composition depends on them.
    static uint64_t clipSetHash(const std::vector<ClipPtr>& clips);

    // For tests.
    const std::shared_ptr<AvfArrangementComposition>& getWarpedComposition() const { return warpedComposition; }
    const std::shared_ptr<AvfArrangementComposition>& getUnwarpedComposition() const { return unwarpedComposition; }
    float getBuildTempo() const { return buildTempo; }
    AvfPlayer& getWarpedPlayer() { return warpedPlayer; }
    AvfPlayer& getUnwarpedPlayer() { return unwarpedPlayer; }

protected:
    void unload() override;
    void load() override {}
    void updateTexture() override;

private:
    // A clip set waiting for its movies before it is built.
    struct Pending {
        uint64_t hash = 0;
        std::vector<ClipPtr> clips;
        std::map<int64_t, std::shared_ptr<MovieAsset>> assets;
        double deadline = 0.0;
        bool active = false;
    };
    // Movies left out of the last build because they had not loaded by its deadline.
    using Unsettled = std::map<int64_t, std::shared_ptr<MovieAsset>>;
    static bool settled(const Unsettled::value_type& entry);
    // True when the composition of `clips` is ready to be built now.
    bool waitForAssets(Pending& pending, const std::vector<ClipPtr>& clips, uint64_t hash, double now);
    // Builds one kind's composition anew when its clip set changed and its
    // movies are ready; true when it did.
    bool rebuild(const std::vector<ClipPtr>& clips, uint64_t& hash, Pending& pending,
                 std::shared_ptr<AvfArrangementComposition>& composition, std::shared_ptr<platform::PlayerItem>& item,
                 AvfPlayer& player, Unsettled& unsettled, const kestrava::foundation::live::TransportState& transport);

    bool warpedActive = false;
    bool unwarpedActive = false;
    std::shared_ptr<platform::PlayerItem> warpedItem;
    AvfPlayer warpedPlayer;
    AvfPlayer unwarpedPlayer;
    std::shared_ptr<platform::PlayerItem> unwarpedItem;
    std::shared_ptr<AvfArrangementComposition> warpedComposition;
    float buildTempo = 120.0f;
    std::shared_ptr<AvfArrangementComposition> unwarpedComposition;
    uint64_t warpedHash = 0;
    uint64_t unwarpedHash = 0;
    Pending warpedPending, unwarpedPending;
    Unsettled warpedUnsettled, unwarpedUnsettled;
};
