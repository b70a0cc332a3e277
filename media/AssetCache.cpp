/*
 * Hands out shared media assets by content key, creating one when no live asset is known for the
 * key. get() reuses a live asset and replaces a failed one once its delay has run out. When a new
 * key meets a map at its threshold, get() first calls sweep(), which drops dead entries, limits
 * the failed ones and sets the next threshold.
 */
#include "media/AssetCache.h"

#include "foundation/Console.h"
#include "media/AvfVideoAsset.h"
#include "media/ImageAsset.h"
#include "media/MediaFileSearch.h"

#include <algorithm>
#include <chrono>
#include <vector>

using kestrava::foundation::Console;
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
    // Swept before the entry reference below is taken, since erasing that entry would leave it
    // dangling.
    if (entries.size() >= sweepAt && entries.find(key) == entries.end())
        sweep();
    auto& entry = entries[key];
    if (auto alive = entry.asset.lock()) {
        if (!alive->openFailed())
            return alive;
        const double now = clock ? clock() : steadySeconds();
        // The delay counts from the first request that sees the failure: seen at 10 s, the asset
        // is handed out until 12 s, when a new one is made.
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
        MovieAsset::reportLoadFailure(key.path);
        return nullptr;
    }
    entry.asset = asset;
    return asset;
}

void AssetCache::sweep()
{
    std::vector<std::pair<double, ContentKey>> failures;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.asset.expired()) {
            it = entries.erase(it);
            continue;
        }
        if (it->second.failed)
            failures.emplace_back(it->second.failureSeen, it->first);
        ++it;
    }
    if (failures.size() > maxFailedEntries) {
        const auto excess = failures.size() - maxFailedEntries;
        // A partition is enough, no sort is needed: of 4100 failures, the 4 oldest end up in
        // front, in no set order.
        std::nth_element(failures.begin(), failures.begin() + long(excess), failures.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < excess; ++i)
            entries.erase(failures[i].second);
        Console::write(ConsoleMessage(kestrava::foundation::ConsoleWarning,
                                      "Too many media files failed to load; the oldest failures will be tried again."));
    }
    // With 3000 entries left the next sweep waits for 6000, so its cost is spread over many
    // insertions.
    sweepAt = std::max<size_t>(1024, entries.size() * 2);
}
