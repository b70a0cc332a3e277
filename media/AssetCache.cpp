#include "media/AssetCache.h"

#include "foundation/Console.h"
#include "media/AvfVideoAsset.h"
#include "media/ImageAsset.h"
#include "media/MediaFileSearch.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

AssetCache assetCache;

std::shared_ptr<MovieAsset> AssetCache::get(const ContentKey& key)
{
    if (key.path.empty())
        return nullptr;
    auto& entry = entries[key];
    if (auto alive = entry.lock(); alive && !alive->openFailed())
        return alive;
    std::shared_ptr<MovieAsset> asset;
    try {
        if (isImageFile(key.path))
            asset = ImageAsset::create(key, assetsSearchPath);
        else
            asset = AvfVideoAsset::create(key, assetsSearchPath);
    } catch (const std::exception&) {
        Console::write(ConsoleMessage(ConsoleError, "Failed to load movie: " + key.path));
        return nullptr;
    }
    entry = asset;
    return asset;
}
