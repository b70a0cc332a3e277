#include "media/AssetCache.h"

#include "foundation/Console.h"
#include "media/AvfVideoAsset.h"
#include "media/ImageAsset.h"
#include "media/MediaFileSearch.h"

#include <chrono>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

AssetCache assetCache;

std::shared_ptr<MovieAsset> AssetCache::get(const ContentKey& key)
{
    if (key.path.empty())
        return nullptr;
    auto& entry = entries[key];
    if (auto alive = entry.asset.lock()) {
        if (!alive->openFailed())
            return alive;
        const double now = clock ? clock() : steadySeconds();
        if (!entry.failed) {
            entry.failed = alive;
            entry.failureSeen = now;
        }
        if (alive->failedForGood() || now - entry.failureSeen < retryDelay)
            return alive;
    }
    entry.failed.reset();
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
    entry.asset = asset;
    return asset;
}
