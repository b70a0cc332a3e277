/*
 * Holds the output lists and the failure text under one mutex, so the message thread can change
 * outputs while the worker delivers to copies of the lists.
 */
#include "platform/player/PlayerItem.h"

#include <algorithm>

namespace platform {

PlayerItem::PlayerItem(std::shared_ptr<const Composition> composition) : timeline(std::move(composition))
{
    // composition() and duration() dereference this pointer unchecked, so null becomes an empty
    // composition.
    if (!timeline)
        timeline = std::make_shared<Composition>();
}

std::string PlayerItem::error() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

void PlayerItem::setStatus(Status status, const std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        failure = error;
    }
    // Stored after the text: a thread that sees Failed here then finds its reason in error().
    state.store(status, std::memory_order_release);
}

void PlayerItem::addOutput(const std::shared_ptr<VideoOutput>& output)
{
    std::lock_guard<std::mutex> lock(mutex);
    video.push_back(output);
}

void PlayerItem::addOutput(const std::shared_ptr<platform::hap::HapOutput>& output)
{
    std::lock_guard<std::mutex> lock(mutex);
    hap.push_back(output);
}

void PlayerItem::removeOutput(const std::shared_ptr<VideoOutput>& output)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Drops every entry of an output added twice; one not attached changes nothing.
    video.erase(std::remove(video.begin(), video.end(), output), video.end());
}

void PlayerItem::removeOutput(const std::shared_ptr<platform::hap::HapOutput>& output)
{
    std::lock_guard<std::mutex> lock(mutex);
    hap.erase(std::remove(hap.begin(), hap.end(), output), hap.end());
}

std::vector<std::shared_ptr<VideoOutput>> PlayerItem::videoOutputs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A copy, so a loop over it needs no lock and keeps a just-removed output alive until it ends.
    return video;
}

std::vector<std::shared_ptr<platform::hap::HapOutput>> PlayerItem::hapOutputs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return hap;
}

} // namespace platform
