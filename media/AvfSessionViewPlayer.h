#pragma once
// Session clip playback. AvfSessionViewComposition lays a clip's movie out
// from its start marker, with the loop repeated 1000 times for a looping clip,
// so the platform player plays through loops without a seek at each one (a Hap
// movie is laid out whole: its frames are shown at once after any seek).
// AvfSessionViewPlayer prerolls at the launch position while the clip is
// triggered and, while Live plays, maps Live's beat (through the clip's warp
// markers when it warps) to a composition time that it keeps its AvfPlayer on
// with rate nudges and seeks.
// Owned by a TrackPlayer. Main thread only, with the renderer's context current.
#include "media/AvfPlayer.h"
#include "media/AvfVideoAsset.h"
#include "media/PlayerBase.h"
#include "platform/media/Composition.h"

#include <memory>

class AvfSessionViewComposition {
public:
    // Repetitions of a looping clip's loop.
    static constexpr int loopRepetitions = 1000;

    explicit AvfSessionViewComposition(const std::shared_ptr<AvfVideoAsset>& asset);
    const std::shared_ptr<const platform::Composition>& composition() const { return built; }

private:
    std::shared_ptr<const platform::Composition> built;
};

class AvfSessionViewPlayer : public PlayerBase {
public:
    explicit AvfSessionViewPlayer(AvfPlayer::Clock clock = {});
    ~AvfSessionViewPlayer() override;

    bool isActive() override { return player.isPrerolled(); }
    void resync() override;
    bool isReady() override { return player.isReady(); }
    bool isPrepared() override { return player.isPrerolled(); }
    void update(const std::shared_ptr<kestrava::foundation::live::Clip>& clip,
                const kestrava::foundation::live::TransportState& transport, float timeOffset) override;
    void prepare(const std::shared_ptr<kestrava::foundation::live::Clip>& clip, float timeOffset) override;

    // For tests.
    AvfPlayer& platformPlayer() { return player; }
    const std::shared_ptr<AvfSessionViewComposition>& getComposition() const { return composition; }
    bool isInRange() const { return inRange; }

protected:
    void unload() override;
    void load() override;
    void updateTexture() override;

private:
    void seekStopped(const kestrava::foundation::live::Clip& clip,
                     const kestrava::foundation::live::TransportState& transport);
    void syncPlaying(const kestrava::foundation::live::Clip& clip,
                     const kestrava::foundation::live::TransportState& transport, float timeOffset);
    float currentSeconds() const;

    AvfPlayer::Clock clock;
    std::shared_ptr<AvfVideoAsset> videoAsset;
    std::shared_ptr<AvfSessionViewComposition> composition;
    // Application clock seconds; `never` stands for long ago.
    double lastNudgeTime = AvfPlayer::never;
    double lastSeekTime = AvfPlayer::never;
    bool inRange = false;
    std::shared_ptr<platform::PlayerItem> item;
    AvfPlayer player;
};
