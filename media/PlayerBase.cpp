/*
 * Swaps the media of a player, storing the asset before load() reads it, and gives ImagePlayer the
 * texture of an image asset along with a new serial.
 */
#include "media/PlayerBase.h"

#include "media/ImageAsset.h"
#include "media/PictureSerial.h"

bool PlayerBase::setAsset(const std::shared_ptr<MovieAsset>& asset)
{
    if (!asset) {
        currentAsset.reset();
        unload();
        return false;
    }
    if (!asset->isLoaded())
        return false;
    currentAsset = asset;
    load();
    return true;
}

std::shared_ptr<kestrava::lumaweave::Texture> PlayerBase::texture()
{
    updateTexture();
    return currentTexture;
}

ImagePlayer::~ImagePlayer()
{
    currentTexture.reset();
    currentAsset.reset();
}

void ImagePlayer::load()
{
    // Any other kind of asset leaves the player without a texture, so isReady() is false.
    if (const auto image = std::dynamic_pointer_cast<ImageAsset>(currentAsset)) {
        currentTexture = image->texture();
        currentSerial = newPictureSerial();
    }
    else
        currentTexture.reset();
}
