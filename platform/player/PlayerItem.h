#pragma once
// What a player plays: one composition, with the outputs its pictures go to
// (BGRA pictures for ordinary codecs, Hap frames for Hap sources) and a
// status that the player's worker sets once it has opened the first source.
// Outputs are attached on the message thread before the item is handed to a
// player; status and error may be read from any thread.
#include "platform/hap/HapOutput.h"
#include "platform/media/Composition.h"
#include "platform/player/VideoOutput.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class PlayerItem {
public:
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    explicit PlayerItem(std::shared_ptr<const Composition> composition);

    const Composition& composition() const { return *timeline; }
    MediaTime duration() const { return timeline->duration(); }

    Status status() const { return state.load(std::memory_order_acquire); }
    std::string error() const;

    void addOutput(const std::shared_ptr<VideoOutput>& output);
    void addOutput(const std::shared_ptr<platform::hap::HapOutput>& output);
    void removeOutput(const std::shared_ptr<VideoOutput>& output);
    void removeOutput(const std::shared_ptr<platform::hap::HapOutput>& output);

    // The player's worker.
    std::vector<std::shared_ptr<VideoOutput>> videoOutputs() const;
    std::vector<std::shared_ptr<platform::hap::HapOutput>> hapOutputs() const;
    void setStatus(Status status, const std::string& error = {});

private:
    std::shared_ptr<const Composition> timeline;
    std::atomic<Status> state{Status::Unknown};
    mutable std::mutex mutex;
    std::string failure;
    std::vector<std::shared_ptr<VideoOutput>> video;
    std::vector<std::shared_ptr<platform::hap::HapOutput>> hap;
};

} // namespace platform
