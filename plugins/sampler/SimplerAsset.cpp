#include "plugins/sampler/SimplerAsset.h"

#include "foundation/Console.h"
#include "media/AssetInfo.h"
#include "media/MediaFileSearch.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/WorkQueue.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;

// Shared with the workers, so that a load finishing after the asset went
// writes into something alive.
struct SimplerAsset::Loading {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> loaded{false};
    std::atomic<bool> hap{false};
    float frameRate = 0.0f;
    int frameCount = 0;
    double duration = 0.0;
    ivec2 frameSize{0, 0};
    int trackIndex = -1;
};

namespace {

bool playable(const platform::MediaAsset& a) { return keyStatus(a, "playable") && a.isPlayable(); }
bool unprotected(const platform::MediaAsset& a) { return keyStatus(a, "hasProtectedContent") && !a.hasProtectedContent(); }

} // namespace

SimplerAsset::SimplerAsset(const std::string& received) : loading(std::make_shared<Loading>())
{
    std::error_code ignored;
    const auto status = std::filesystem::status(received, ignored).type();
    const bool missing = status == std::filesystem::file_type::none || status == std::filesystem::file_type::not_found;
    path = missing ? findContent(received) : received;
    if (path.empty())
        throw std::runtime_error("File at path " + received + " does not exist");

    asset = std::make_shared<platform::MediaAsset>(path);
    // The asset waits for a running completion before it goes, so the
    // completion may use it; the state it fills outlives both.
    std::weak_ptr<platform::MediaAsset> weak = asset;
    asset->loadValuesAsynchronously({"tracks", "duration", "playable", "hasProtectedContent"},
                                    [weak, state = loading] {
                                        if (const auto a = weak.lock())
                                            onLoaded(*a, state);
                                    });
}

SimplerAsset::~SimplerAsset()
{
    loading->cancelled.store(true, std::memory_order_release);
    // The media asset's destructor cancels key loading that has not finished.
}

void SimplerAsset::onLoaded(const platform::MediaAsset& a, const std::shared_ptr<Loading>& state)
{
    const std::string codec = codecDescription(a);
    const bool hap = codec.find("Hap") != std::string::npos;
    state->hap.store(hap, std::memory_order_release);
    if (!playable(a) && !hap) {
        Console::write(ConsoleMessage(ConsoleWarning, "Unsupported video codec: " + codec + ". File path: " + a.path()));
        return;
    }
    if (!unprotected(a)) {
        Console::write(ConsoleMessage(ConsoleError, "File " + a.path() + " has protected content"));
        return;
    }
    const auto video = a.tracks(platform::MediaType::Video);
    if (video.empty()) {
        Console::write(ConsoleMessage(ConsoleError, "File " + a.path() + " has no video track available"));
        return;
    }
    state->duration = a.duration().seconds();
    state->frameRate = float(video[0].nominalFrameRate);
    state->frameSize = {video[0].width, video[0].height};
    state->trackIndex = video[0].trackIndex;
    // The count reads every sample of the file: a job of its own, so that
    // dropping the asset (which waits for a running completion) never waits
    // for it, and a dropped asset stops it.
    platform::runOnWorker([state, path = a.path(), end = a.duration()] {
        const int frames = countVideoFrames(path, state->trackIndex, end,
                                            [&] { return state->cancelled.load(std::memory_order_acquire) ||
                                                         platform::isShuttingDown(); });
        if (state->cancelled.load(std::memory_order_acquire) || platform::isShuttingDown())
            return;
        state->frameCount = frames;
        // Every frame index is a time at this rate: a file without one gets
        // the mean rate of its frames, or does not load.
        if (!(std::isfinite(state->frameRate) && state->frameRate > 0.0f) && state->duration > 0.0 && frames > 0)
            state->frameRate = float(frames / state->duration);
        if (!(std::isfinite(state->frameRate) && state->frameRate > 0.0f)) {
            Console::write(ConsoleMessage(ConsoleError, "File " + path + " has no frame rate"));
            return;
        }
        state->loaded.store(true, std::memory_order_release);
    });
}

float SimplerAsset::getFrameRate() const { return loading->frameRate; }
int SimplerAsset::getFrameCount() const { return loading->frameCount; }
double SimplerAsset::getDuration() const { return loading->duration; }
ivec2 SimplerAsset::getFrameSize() const { return loading->frameSize; }
int SimplerAsset::getTrackIndex() const { return loading->trackIndex; }
bool SimplerAsset::isLoaded() const { return loading->loaded.load(std::memory_order_acquire); }
bool SimplerAsset::isHap() const { return loading->hap.load(std::memory_order_acquire); }
bool SimplerAsset::isPlayable() const { return playable(*asset); }
bool SimplerAsset::isUnprotected() const { return unprotected(*asset); }
