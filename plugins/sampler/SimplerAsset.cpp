#include "plugins/sampler/SimplerAsset.h"

#include "foundation/Console.h"
#include "media/AssetInfo.h"
#include "media/MediaFileSearch.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/WorkQueue.h"

#include <atomic>
#include <cmath>
#include <filesystem>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;

// Shared with the workers, so that a load finishing after the asset went
// writes into something alive.
struct SimplerAsset::Loading {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> resolved{false};
    std::atomic<bool> missing{false};
    std::atomic<bool> loaded{false};
    std::atomic<bool> hap{false};
    float frameRate = 0.0f;
    int frameCount = 0;
    double duration = 0.0;
    ivec2 frameSize{0, 0};
    int trackIndex = -1;
    std::string path;                            // written before `resolved`
    std::shared_ptr<platform::MediaAsset> asset; // written before `resolved`
};

namespace {

bool playable(const platform::MediaAsset& a) { return keyStatus(a, "playable") && a.isPlayable(); }
bool unprotected(const platform::MediaAsset& a) { return keyStatus(a, "hasProtectedContent") && !a.hasProtectedContent(); }

} // namespace

SimplerAsset::SimplerAsset(const std::string& path) : received(path), loading(std::make_shared<Loading>())
{
    // The worker holds the state only while it runs, so a dropped asset's
    // search ends with nothing kept.
    platform::runOnWorker([weak = std::weak_ptr<Loading>(loading), path, folder = assetsSearchPath] {
        if (const auto state = weak.lock(); state && !state->cancelled.load(std::memory_order_acquire))
            open(state, path, folder);
    });
}

SimplerAsset::~SimplerAsset()
{
    loading->cancelled.store(true, std::memory_order_release);
    // The media asset's destructor cancels key loading that has not finished.
}

void SimplerAsset::open(const std::shared_ptr<Loading>& state, const std::string& received, const std::string& folder)
{
    std::error_code ignored;
    const auto status = std::filesystem::status(received, ignored).type();
    const bool missing = status == std::filesystem::file_type::none || status == std::filesystem::file_type::not_found;
    std::string path = received;
    if (missing) {
        try {
            path = findContent(received, folder);
        } catch (const std::exception& e) {
            Console::write(ConsoleMessage(ConsoleError, e.what()));
            path.clear();
        }
    }
    if (state->cancelled.load(std::memory_order_acquire))
        return;
    if (path.empty()) {
        Console::write(ConsoleMessage(ConsoleError, "File at path " + received + " does not exist"));
        state->missing.store(true, std::memory_order_release);
        return;
    }
    auto asset = std::make_shared<platform::MediaAsset>(path);
    state->path = path;
    state->asset = asset;
    state->resolved.store(true, std::memory_order_release);
    // Weak both: the state owns the media asset, and a completion holding
    // either strongly would keep both alive for good. A media asset that goes
    // waits for a running completion, so the completion may use it.
    asset->loadValuesAsynchronously({"tracks", "duration", "playable", "hasProtectedContent"},
                                    [weakAsset = std::weak_ptr<platform::MediaAsset>(asset),
                                     weakState = std::weak_ptr<Loading>(state)] {
                                        const auto a = weakAsset.lock();
                                        const auto s = weakState.lock();
                                        if (a && s)
                                            onLoaded(*a, s);
                                    });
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
bool SimplerAsset::isMissing() const { return loading->missing.load(std::memory_order_acquire); }

std::string SimplerAsset::getPath() const
{
    return loading->resolved.load(std::memory_order_acquire) ? loading->path : received;
}

std::shared_ptr<platform::MediaAsset> SimplerAsset::getAsset() const
{
    return loading->resolved.load(std::memory_order_acquire) ? loading->asset : nullptr;
}
bool SimplerAsset::isHap() const { return loading->hap.load(std::memory_order_acquire); }
bool SimplerAsset::isPlayable() const
{
    const auto asset = getAsset();
    return asset && playable(*asset);
}

bool SimplerAsset::isUnprotected() const
{
    const auto asset = getAsset();
    return asset && unprotected(*asset);
}
