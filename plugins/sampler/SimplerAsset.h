#pragma once
// The movie file one video sampler plays: the path resolved (through the media
// search folder when the file is missing), the file opened, and its frame
// rate, frame count, duration, picture size and codec loaded, all on the
// media workers: a search may walk a tree of thousands of files.
// Until isLoaded() the other values mean nothing; a failed load stays
// unloaded for good, with its console message, and a file the search did not
// find says isMissing() (a new asset searches again).
// Made and read on the main thread; the workers publish the resolved path and
// media asset through `resolved`, everything else through `loaded` (release,
// after the values). Destroying the asset cancels its loading without waiting
// for a search or a frame count in progress.
#include "foundation/Vectors.h"

#include <memory>
#include <string>

namespace platform {
class MediaAsset;
}

class SimplerAsset {
public:
    // Starts resolving and loading; the search folder is the one set now.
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
    // The received path until it is resolved, then the file's.
    std::string getPath() const;
    bool isLoaded() const;
    // Neither at the path nor found by the media search (whose own console
    // error comes first), after a console error "File at path ... does not exist".
    bool isMissing() const;
    // Set when loading completes, also when it fails afterwards.
    bool isHap() const;
    // Null until the path is resolved.
    std::shared_ptr<platform::MediaAsset> getAsset() const;

    bool isPlayable() const;
    bool isUnprotected() const;

private:
    struct Loading;
    // On a media worker: the path resolved, the media asset made and its keys asked for.
    static void open(const std::shared_ptr<Loading>& state, const std::string& received, const std::string& folder);
    // On a media worker, once the keys have loaded.
    static void onLoaded(const platform::MediaAsset& asset, const std::shared_ptr<Loading>& state);

    std::string received;
    std::shared_ptr<Loading> loading;
};
