#pragma once
// One media asset per content key for as long as somebody holds it: the
// cache keeps weak references only. Message thread only.
#include "media/ContentKey.h"
#include "media/MovieAsset.h"

#include <functional>
#include <memory>
#include <unordered_map>

class AssetCache {
public:
    AssetCache() { entries.max_load_factor(1.0f); }

    // Empty for an empty path. A new asset starts loading on a worker and is
    // handed out before it has loaded. A failed one is handed out as it is:
    // one whose file could not be found or read is replaced by a new attempt
    // once `retryDelay` seconds have passed since the failure was seen; one
    // that failed for good stays until clear().
    std::shared_ptr<MovieAsset> get(const ContentKey& key);
    // Forgets every entry; assets still held elsewhere live on.
    void clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

    static constexpr double retryDelay = 2.0;
    // Keys come from the network. Entries of assets nobody holds are swept
    // once the map has doubled; failed assets, which the cache itself holds,
    // are kept up to this many (the oldest failures go first).
    static constexpr size_t maxFailedEntries = 4096;
    // Seconds on a steady clock; tests replace it.
    std::function<double()> clock;

private:
    void sweep();

    struct Entry {
        std::weak_ptr<MovieAsset> asset;
        std::shared_ptr<MovieAsset> failed; // kept, so that asking again costs nothing
        double failureSeen = 0.0;
    };
    std::unordered_map<ContentKey, Entry, ContentKeyHash> entries;
    size_t sweepAt = 1024;
};

extern AssetCache assetCache;
