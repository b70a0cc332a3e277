#pragma once
// The movie file one video sampler plays: the path resolved (through the media
// search path when the file is missing), the file opened, and its frame rate,
// frame count, duration, picture size and codec loaded on the media workers.
// Until isLoaded() the other values mean nothing; a failed load stays
// unloaded for good, with its console message.
// Made and read on the main thread; the workers publish through `loaded`
// (release) after every other value. Destroying the asset cancels its loading
// without waiting for a frame count in progress.
#include "foundation/Vectors.h"

#include <memory>
#include <string>

namespace platform {
class MediaAsset;
}

class SimplerAsset {
public:
    // Throws std::runtime_error when the file is neither at `path` nor found by
    // the media search (whose own console error comes first).
    explicit SimplerAsset(const std::string& path);
    ~SimplerAsset();
    SimplerAsset(const SimplerAsset&) = delete;
    SimplerAsset& operator=(const SimplerAsset&) = delete;

    float getFrameRate() const;
    int getFrameCount() const;
    double getDuration() const;
    // The picture size of the first video track; frames are frameSize.x x
    // frameSize.y before any scaling of the frame cache.
    ivec2 getFrameSize() const;
    // The first video track's stream index in the file.
    int getTrackIndex() const;
    std::string getPath() const { return path; }
    bool isLoaded() const;
    // Set when loading completes, also when it fails afterwards.
    bool isHap() const;
    std::shared_ptr<platform::MediaAsset> getAsset() const { return asset; }

    bool isPlayable() const;
    bool isUnprotected() const;

private:
    struct Loading;
    // On a media worker, once the keys have loaded.
    static void onLoaded(const platform::MediaAsset& asset, const std::shared_ptr<Loading>& state);

    std::string path;
    std::shared_ptr<platform::MediaAsset> asset;
    std::shared_ptr<Loading> loading;
};
