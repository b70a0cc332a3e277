#pragma once
// A movie or audio file as the engine sees it before playing it: made from a
// path without any I/O; its values (tracks, duration, playable, composable,
// protected content) are loaded on a worker on request, each key getting a
// status and, on failure, an error text. Destroying the asset cancels loading
// that has not finished; a cancelled load never calls its completion.
// Construction, destruction and the getters may be called from any thread;
// the completion runs on a worker thread. A value is meaningful only once its
// key's status is Loaded.
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class KeyStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };
enum class MediaType { Video, Audio, Other };

struct TrackDescription {
    int trackIndex = -1; // stream index within the file
    MediaType mediaType = MediaType::Other;
    // One four-character code per format description, most significant byte
    // first ('avc1', 'Hap1'...); empty when the file describes none.
    std::vector<uint32_t> formatCodes;
    int width = 0, height = 0;
    MediaTime start, duration; // presentation range; invalid when unknown
    double nominalFrameRate = 0.0;
};

class MediaAsset {
public:
    explicit MediaAsset(std::string path);
    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    const std::string& path() const { return filePath; }

    // Keys: "tracks", "duration", "playable", "composable",
    // "hasProtectedContent". Every requested key leaves Loading before the
    // completion runs.
    void loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
    KeyStatus statusOfValue(const std::string& key, std::string* error = nullptr) const;
    void cancelLoading();

    std::vector<TrackDescription> tracks() const;
    std::vector<TrackDescription> tracks(MediaType type) const;
    MediaTime duration() const;
    bool isPlayable() const;
    bool isComposable() const;
    bool hasProtectedContent() const;

private:
    struct State;
    std::string filePath;
    std::shared_ptr<State> state;
};

std::string fourCCToString(uint32_t code);

} // namespace platform
