#pragma once
// A clip's media: a still image (ImageAsset) or a movie (AvfVideoAsset), made
// and shared by the asset cache per content key and held by the clip players.
// Finding, opening and decoding the file happen on a worker; the message
// thread only polls isLoaded(). A player takes an asset only once it is loaded.
// All calls on the message thread, except where a class says otherwise.
#include "media/ContentKey.h"

#include <atomic>
#include <string>

class MovieAsset {
public:
    virtual ~MovieAsset() = default;
    MovieAsset(const MovieAsset&) = delete;
    MovieAsset& operator=(const MovieAsset&) = delete;

    virtual float duration() const = 0;
    virtual bool isInRange(float seconds) const = 0;
    // For a looping clip laid out as its intro and then the loop repeated:
    // moves composition time `t` (within the intro and first loop) to the
    // repetition nearest `reference`, the player's position.
    float wrapCompositionTime(float t, float reference) const;

    const ContentKey& key() const { return contentKey; }
    // Message thread with the GL context current: an image makes its texture
    // here once its pixels are decoded.
    virtual bool isLoaded() { return loaded.load(std::memory_order_acquire); }
    // The file finally opened (the key's path, or what the search found);
    // meaningful once loaded.
    const std::string& resolvedPath() const { return resolved; }
    // The file was not found or could not be read at all: the cache tries the
    // key again a little later, unless the failure is for good (the file was
    // read and will not do).
    bool openFailed() const { return failed.load(std::memory_order_acquire); }
    bool failedForGood() const { return permanent.load(std::memory_order_acquire); }
    // "Failed to load movie: " and the path, from any thread; a set naming
    // thousands of missing files writes a few such lines every 5 s, not one each.
    static void reportLoadFailure(const std::string& path);

protected:
    explicit MovieAsset(ContentKey key) : contentKey(std::move(key)) {}

    // Worker: the path when something exists there, else the search's find;
    // throws std::runtime_error when there is neither.
    static std::string resolve(const std::string& path, const std::string& searchFolder);
    // Worker: reports "Failed to load movie: " and marks the asset failed.
    void failOpening(bool forGood = false);

    ContentKey contentKey;
    std::string resolved;
    std::atomic<bool> loaded{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> permanent{false};
};
