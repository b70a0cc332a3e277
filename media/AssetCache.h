#pragma once
// One media asset per content key for as long as somebody holds it: the
// cache keeps weak references only. Message thread only.
#include "media/ContentKey.h"
#include "media/MovieAsset.h"

#include <memory>
#include <unordered_map>

class AssetCache {
public:
    AssetCache() { entries.max_load_factor(1.0f); }

    // Empty for an empty path. A new asset starts loading on a worker and is
    // handed out before it has loaded; one whose file could not be found or
    // read is replaced by a new attempt at the next request.
    std::shared_ptr<MovieAsset> get(const ContentKey& key);
    // Forgets every entry; assets still held elsewhere live on.
    void clear() { entries.clear(); }

private:
    std::unordered_map<ContentKey, std::weak_ptr<MovieAsset>, ContentKeyHash> entries;
};

extern AssetCache assetCache;
