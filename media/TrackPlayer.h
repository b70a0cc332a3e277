#pragma once
// The clip playback of one audio track. Once per frame it is handed the
// track, the transport and the track's time offset, and decides which clip
// is on screen: it keeps the media of all the track's session clips loading,
// launches session clips as Live does (the triggered clip is loaded and
// prerolled in a second player and swapped in once Live reports it playing
// and it is prerolled, so the switch never shows an empty picture), and
// drives the arrangement player while the track plays the arrangement.
// Held by value by its track renderer. Main thread only, with the renderer's
// context current.
#include "foundation/live/Track.h"
#include "media/AvfArrangementPlayer.h"
#include "media/ContentKey.h"
#include "media/PlayerBase.h"

#include <memory>
#include <unordered_map>

class TrackPlayer {
public:
    // `clock`: the application clock; tests pass their own.
    explicit TrackPlayer(AvfPlayer::Clock clock = {});
    TrackPlayer(const TrackPlayer&) = delete;
    TrackPlayer& operator=(const TrackPlayer&) = delete;

    // `timeOffset` in seconds.
    void update(const std::shared_ptr<kestrava::foundation::live::Track>& track,
                const kestrava::foundation::live::TransportState& transport, float timeOffset);
    // A clip lies under the play head.
    bool isActive();
    // The picture to show; empty when none.
    std::shared_ptr<kestrava::lumaweave::Texture> texture();
    // Names (media/PictureSerial.h) what the last texture() returned shows;
    // 0 for none.
    uint64_t pictureSerial() const { return shownSerial; }
    // Every player re-seeks at its next update (state resets).
    void resync();

    // For tests.
    const std::shared_ptr<kestrava::foundation::live::Clip>& getCurrentClip() const { return currentClip; }
    const std::shared_ptr<kestrava::foundation::live::Clip>& getNextClip() const { return nextClip; }
    PlayerBase& getCurrentPlayer() { return *currentPlayer; }
    PlayerBase& getNextPlayer() { return *nextPlayer; }
    AvfArrangementPlayer& getArrangementPlayer() { return *arrangementPlayer; }
    size_t assetCount() const { return assets.size(); }

private:
    using ClipPtr = std::shared_ptr<kestrava::foundation::live::Clip>;
    using AssetMap = std::unordered_map<ContentKey, std::shared_ptr<MovieAsset>, ContentKeyHash>;

    // Drops the current clip when its media changed under it.
    void checkCurrent(const ClipPtr& clip);
    void updateCurrent(const kestrava::foundation::live::TransportState& transport, float timeOffset);
    void prepareNext(const ClipPtr& next, float timeOffset);

    AvfPlayer::Clock clock;
    AssetMap assets;
    std::unique_ptr<PlayerBase> currentPlayer;
    ClipPtr currentClip;
    std::unique_ptr<PlayerBase> nextPlayer;
    ClipPtr nextClip;
    std::unique_ptr<AvfArrangementPlayer> arrangementPlayer;
    bool arrangementMode = false;
    bool sessionMode = false;
    uint64_t shownSerial = 0;
};
