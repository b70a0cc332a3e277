/*
 * Opens a movie in two asynchronous steps and publishes the outcome through atomics. create hands
 * open to a worker, which resolves the path and requests the media values; their arrival runs
 * completeLoading, which decides whether the movie is usable. Both steps reach the asset through a
 * weak reference. `loaded` is stored after the values it vouches for, and `settled` last of all.
 */
#include "media/AvfVideoAsset.h"

#include "foundation/Console.h"
#include "media/AssetInfo.h"
#include "platform/media/WorkQueue.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

std::shared_ptr<AvfVideoAsset> AvfVideoAsset::create(const ContentKey& key, const std::string& searchFolder)
{
    // The private constructor rules out make_shared. The shared pointer must exist before open
    // runs, since that calls shared_from_this.
    std::shared_ptr<AvfVideoAsset> asset(new AvfVideoAsset(key));
    std::weak_ptr<AvfVideoAsset> weak = asset;
    platform::runOnWorker([weak, searchFolder] {
        if (auto self = weak.lock())
            self->open(searchFolder);
    });
    return asset;
}

void AvfVideoAsset::open(const std::string& searchFolder)
{
    try {
        resolved = resolve(contentKey.path, searchFolder);
    } catch (const std::exception&) {
        failOpening();
        return;
    }
    auto opened = std::make_shared<platform::MediaAsset>(resolved);
    // asset() may read this pointer from another thread at the same moment, hence the atomic
    // store.
    std::atomic_store(&avAsset, opened);
    std::weak_ptr<AvfVideoAsset> weak = shared_from_this();
    opened->loadValuesAsynchronously({"tracks", "duration", "playable", "composable", "hasProtectedContent"}, [weak] {
        if (auto self = weak.lock())
            self->completeLoading();
    });
}

void AvfVideoAsset::completeLoading()
{
    // Sets the flag on every way out, including the early returns. It runs after `loaded` is
    // stored, so whoever sees `settled` also sees the final verdict.
    struct Settle {
        std::atomic<bool>& flag;
        ~Settle() { flag.store(true, std::memory_order_release); }
    } settle{settled};
    const auto a = asset();
    const std::string description = codecDescription(*a);
    const bool isHapMovie = description.find("Hap") != std::string::npos;
    hap.store(isHapMovie, std::memory_order_release);
    // Published before the checks, so isInRange knows the length even of a movie that is then
    // refused.
    rangeDuration.store(float(a->duration().seconds()), std::memory_order_release);

    std::string error;
    // Only a value that did load can refuse the movie; one whose status is anything else is passed
    // over, here and in the next two checks.
    if (a->statusOfValue("playable", &error) == platform::KeyStatus::Loaded && !a->isPlayable() && !isHapMovie) {
        Console::write(ConsoleMessage(ConsoleError, "Unsupported video codec: " + description + ". File path: " + resolved));
        return;
    }
    if (a->statusOfValue("composable") == platform::KeyStatus::Loaded && !a->isComposable())
        return;
    if (a->statusOfValue("hasProtectedContent") == platform::KeyStatus::Loaded && a->hasProtectedContent())
        return;
    if (a->tracks(platform::MediaType::Video).empty()) {
        Console::write(ConsoleMessage(ConsoleError, "Loading video failed: no video track available"));
        return;
    }
    // Must come before `loaded`, so that a reader who acquires that flag as true also finds the
    // duration.
    durationSeconds.store(float(a->duration().seconds()), std::memory_order_release);
    loaded.store(true, std::memory_order_release);
}

bool AvfVideoAsset::isInRange(float seconds) const
{
    // Both ends count as inside. Until loading completes the range is 0, so only second 0 passes;
    // NaN never does.
    return seconds >= 0.0f && seconds <= rangeDuration.load(std::memory_order_acquire);
}

std::shared_ptr<platform::MediaAsset> AvfVideoAsset::asset() const { return std::atomic_load(&avAsset); }

platform::MediaTime AvfVideoAsset::assetDuration() const
{
    const auto a = asset();
    return a ? a->duration() : platform::MediaTime::zero();
}

platform::TrackDescription AvfVideoAsset::firstVideoTrack() const
{
    const auto a = asset();
    if (!a)
        return {};
    const auto video = a->tracks(platform::MediaType::Video);
    return video.empty() ? platform::TrackDescription{} : video[0];
}

std::shared_ptr<const platform::SourceTrack> AvfVideoAsset::sourceTrack() const
{
    const platform::TrackDescription track = firstVideoTrack();
    // A negative index stands for no video track.
    if (track.trackIndex < 0)
        return {};
    // Insertions are bounded by the movie's end (the track's end at the latest).
    const platform::MediaTime movie = assetDuration();
    const platform::MediaTime length = movie.valid && movie > platform::MediaTime::zero() ? movie : track.duration;
    return std::make_shared<platform::SourceTrack>(platform::SourceTrack{resolved, track.trackIndex, length});
}
