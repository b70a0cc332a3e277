/*
 * Chooses the picture of one track from two session players and an arrangement player. Each
 * update() gathers the assets of the clip slots, sorts the clips into triggered and playing,
 * settles what the current player does, and ends in prepareNext(), which loads the clip expected
 * to follow. The two session players trade places when the prerolled clip starts, so a clip always
 * reaches the screen through nextPlayer. texture() relies on the mode and the clip left by the
 * last update(), and pictureSerial() on the last texture().
 */
#include "media/TrackPlayer.h"

#include "media/AssetCache.h"
#include "media/AvfSessionViewPlayer.h"
#include "media/AvfVideoAsset.h"
#include "media/ImageAsset.h"

using kestrava::foundation::live::ClipPlayingMode;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TransportState;

// The players are built from this->clock, since the parameter of the same name has already been
// moved from; the member is declared before them and so is initialised first.
TrackPlayer::TrackPlayer(AvfPlayer::Clock clock)
    : clock(std::move(clock)),
      currentPlayer(std::make_unique<AvfSessionViewPlayer>(this->clock)),
      nextPlayer(std::make_unique<AvfSessionViewPlayer>(this->clock)),
      arrangementPlayer(std::make_unique<AvfArrangementPlayer>(this->clock))
{
    assets.max_load_factor(1.0f);
}

void TrackPlayer::update(const std::shared_ptr<Track>& track, const TransportState& transport, float timeOffset)
{
    if (!track)
        return;
    // -1 means the arrangement and 0 or more a session slot; any other negative index sets neither
    // mode, and isActive() is then false.
    arrangementMode = track->playingSlotIndex == -1;
    sessionMode = track->playingSlotIndex >= 0;

    arrangementPlayer->updateClips(track, transport);
    if (arrangementMode)
        arrangementPlayer->sync(track, transport, timeOffset);

    // Built beside the old map, so that assets still in use keep this track's reference until the
    // new map replaces it.
    AssetMap found;
    found.max_load_factor(1.0f);
    ClipPtr triggered, playing, playingInItsSlot;
    int32_t index = -1;
    for (const auto& slot : track->clipSlots) {
        // Counted before empty slots are skipped, because the index must agree with
        // playingSlotIndex. With slot 0 empty, A playing in slot 1, B in slot 2 and
        // playingSlotIndex 2, A lands in playing and B in playingInItsSlot, and B wins below.
        ++index;
        if (!slot || !slot->clip)
            continue;
        const ClipPtr& clip = slot->clip;
        ContentKey key = makeContentKey(*clip);
        if (auto asset = assetCache.get(key))
            found.emplace(std::move(key), std::move(asset));
        if (clip->playingMode == ClipPlayingMode::Triggered)
            triggered = clip;
        else if (clip->playingMode == ClipPlayingMode::Playing)
            (index == track->playingSlotIndex ? playingInItsSlot : playing) = clip;
    }
    assets = std::move(found);
    // Live names the slot that plays: a clip still reported playing in
    // another slot, or while the track plays the arrangement, was stopped,
    // and must not come back when a clip that fails to load is launched.
    if (playingInItsSlot || arrangementMode)
        playing = playingInItsSlot;

    ClipPtr next = triggered;
    if (!playing) {
        // A current clip that is triggered again stays on screen in session mode until it is
        // reported playing; in arrangement mode it is dropped regardless.
        if (currentClip && (currentClip != triggered || arrangementMode)) {
            currentClip.reset();
            currentPlayer->setAsset(nullptr);
        }
    } else if (playing == currentClip) {
        checkCurrent(playing);
        updateCurrent(transport, timeOffset);
    } else if (playing == nextClip && nextPlayer->isPrepared()) {
        // After the swap nextPlayer holds the outgoing clip, so it is emptied before prepareNext()
        // uses it again.
        std::swap(currentPlayer, nextPlayer);
        std::swap(currentClip, nextClip);
        nextPlayer->setAsset(nullptr);
        nextClip.reset();
        checkCurrent(playing);
        updateCurrent(transport, timeOffset);
    } else {
        // Until the playing clip is prerolled the previous picture stays.
        next = playing;
        if (currentClip)
            checkCurrent(currentClip);
        updateCurrent(transport, timeOffset);
    }
    prepareNext(next, timeOffset);
}

void TrackPlayer::checkCurrent(const ClipPtr& clip)
{
    // Assets are compared by identity. A clip whose key is not in the map keeps its present media,
    // so a missing asset does not blank the picture.
    const auto found = assets.find(makeContentKey(*clip));
    if (found != assets.end() && found->second != currentPlayer->asset()) {
        currentClip.reset();
        currentPlayer->setAsset(nullptr);
    }
}

void TrackPlayer::updateCurrent(const TransportState& transport, float timeOffset)
{
    if (currentPlayer->isReady())
        currentPlayer->update(currentClip, transport, timeOffset);
}

void TrackPlayer::prepareNext(const ClipPtr& next, float timeOffset)
{
    // Nothing is to follow, or the clip is already on screen: the waiting media is released.
    if (!next || next == currentClip) {
        if (nextClip) {
            nextClip.reset();
            nextPlayer->setAsset(nullptr);
        }
        return;
    }
    if (next != nextClip) {
        const auto found = assets.find(makeContentKey(*next));
        if (found != assets.end()) {
            const auto& asset = found->second;
            std::unique_ptr<PlayerBase> replacement;
            // An existing player is reused when its kind suits the asset; only a change between
            // image and video makes a new one.
            if (std::dynamic_pointer_cast<ImageAsset>(asset) && !dynamic_cast<ImagePlayer*>(nextPlayer.get()))
                replacement = std::make_unique<ImagePlayer>();
            else if (std::dynamic_pointer_cast<AvfVideoAsset>(asset) &&
                     !dynamic_cast<AvfSessionViewPlayer*>(nextPlayer.get()))
                replacement = std::make_unique<AvfSessionViewPlayer>(clock);
            if (replacement) {
                nextPlayer = std::move(replacement);
                // The clip went with the replaced player: it must be loaded
                // again if it is asked for later.
                nextClip.reset();
            }
            // An asset that has not finished loading is refused and nextClip stays as it was, so
            // this branch runs again at the next update.
            if (nextPlayer->setAsset(asset))
                nextClip = next;
        }
    }
    if (nextPlayer->isReady())
        nextPlayer->prepare(nextClip, timeOffset);
}

bool TrackPlayer::isActive() { return arrangementMode ? arrangementPlayer->isActive() : sessionMode; }

std::shared_ptr<kestrava::lumaweave::Texture> TrackPlayer::texture()
{
    PlayerBase* shown = nullptr;
    if (arrangementMode)
        shown = arrangementPlayer.get();
    else if (currentClip && currentPlayer->isPrepared())
        shown = currentPlayer.get();
    auto picture = shown ? shown->texture() : nullptr;
    // Read right after texture(), from the same player, so that the serial belongs to the picture
    // returned.
    shownSerial = picture ? shown->pictureSerial() : 0;
    return picture;
}

void TrackPlayer::resync()
{
    arrangementPlayer->resync();
    currentPlayer->resync();
    nextPlayer->resync();
}
