#pragma once
// A movie clip's asset: the file found and opened on a worker, its tracks,
// duration and playability loaded there, and the result published through
// atomics that the message thread polls. A Hap movie loads although the
// media layer reports it not playable (its frames go to the GPU as they are).
// Made by the asset cache on the message thread; the worker holds only a
// weak reference, so a load that finishes after the last holder let go
// changes nothing, and destroying the asset cancels its loading.
#include "media/MovieAsset.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaAsset.h"

#include <memory>

class AvfVideoAsset : public MovieAsset, public std::enable_shared_from_this<AvfVideoAsset> {
public:
    // Returns at once; `searchFolder` is the search path at this moment.
    static std::shared_ptr<AvfVideoAsset> create(const ContentKey& key, const std::string& searchFolder);

    float duration() const override { return durationSeconds.load(std::memory_order_acquire); }
    bool isInRange(float seconds) const override;
    bool isHap() const { return hap.load(std::memory_order_acquire); }
    // Loading has ended, loaded or not: waiting for the asset is pointless.
    bool hasSettled() const { return settled.load(std::memory_order_acquire) || openFailed(); }

    // Meaningful once loaded.
    std::shared_ptr<platform::MediaAsset> asset() const;
    platform::MediaTime assetDuration() const; // the zero time without an asset
    platform::TrackDescription firstVideoTrack() const;
    // The first video track as compositions take it; empty before loading.
    std::shared_ptr<const platform::SourceTrack> sourceTrack() const;

private:
    explicit AvfVideoAsset(const ContentKey& key) : MovieAsset(key) {}
    void open(const std::string& searchFolder);
    void completeLoading();

    std::atomic<bool> hap{false};
    std::atomic<bool> settled{false};
    std::atomic<float> durationSeconds{0.0f};
    std::atomic<float> rangeDuration{0.0f};
    std::shared_ptr<platform::MediaAsset> avAsset; // through std::atomic_load/store
};
