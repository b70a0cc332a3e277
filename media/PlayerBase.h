#pragma once
// The clip players of a track: what they share (an asset, the last picture)
// and the still-image player. A player takes an asset only once it has
// loaded; the owner then drives it once per frame.
// Kinds: ImagePlayer (here), AvfSessionViewPlayer (one session clip),
// AvfArrangementPlayer (all arrangement clips of a track).
// Owned by the track's TrackPlayer. Main thread only, with the renderer's
// context current.
#include "foundation/live/Clip.h"
#include "foundation/live/TransportState.h"
#include "media/MovieAsset.h"

#include <cstdint>
#include <memory>

namespace kestrava::lumaweave {
class Texture;
}

class PlayerBase {
public:
    PlayerBase() = default;
    virtual ~PlayerBase() = default;
    PlayerBase(const PlayerBase&) = delete;
    PlayerBase& operator=(const PlayerBase&) = delete;

    // Some media of this player lies under the play head.
    virtual bool isActive() = 0;
    // Forget the sync history: the next update re-seeks.
    virtual void resync() = 0;
    // The media can deliver frames.
    virtual bool isReady() = 0;
    // Prerolled: may be swapped in and shown.
    virtual bool isPrepared() = 0;
    virtual void update(const std::shared_ptr<kestrava::foundation::live::Clip>& clip,
                        const kestrava::foundation::live::TransportState& transport, float timeOffset) = 0;
    // Seek to the launch position and preroll.
    virtual void prepare(const std::shared_ptr<kestrava::foundation::live::Clip>& clip, float timeOffset) = 0;

    // Empty: drops the media (false). Not yet loaded: changes nothing
    // (false). Otherwise takes it (true).
    bool setAsset(const std::shared_ptr<MovieAsset>& asset);
    // The picture to show now; may be empty.
    std::shared_ptr<kestrava::lumaweave::Texture> texture();
    // Names (media/PictureSerial.h) what the last texture() shows; 0 for none.
    uint64_t pictureSerial() const { return currentTexture ? currentSerial : 0; }
    // For identity comparisons only.
    const std::shared_ptr<MovieAsset>& asset() const { return currentAsset; }

protected:
    virtual void unload() = 0;
    // Takes the media of the asset just set.
    virtual void load() = 0;
    virtual void updateTexture() = 0;

    std::shared_ptr<MovieAsset> currentAsset;
    std::shared_ptr<kestrava::lumaweave::Texture> currentTexture;
    // Set wherever currentTexture is.
    uint64_t currentSerial = 0;
};

class ImagePlayer : public PlayerBase {
public:
    ~ImagePlayer() override;
    bool isActive() override { return true; }
    void resync() override {}
    bool isReady() override { return currentTexture != nullptr; }
    bool isPrepared() override { return isReady(); }
    void update(const std::shared_ptr<kestrava::foundation::live::Clip>&,
                const kestrava::foundation::live::TransportState&, float) override
    {
    }
    void prepare(const std::shared_ptr<kestrava::foundation::live::Clip>&, float) override {}

protected:
    void unload() override { currentTexture.reset(); }
    void load() override;
    void updateTexture() override {}
};
