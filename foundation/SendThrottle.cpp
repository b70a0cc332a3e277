#include "foundation/SendThrottle.h"

#include <vector>

namespace kestrava::foundation {

bool SendThrottle::admit(const std::string& key, const juce::OSCMessage& message, bool toSurface,
                         const std::function<double()>& clock)
{
    const double now = clock();
    auto last = lastSendTimes.find(key);
    // A key never used passes whatever the clock reads: the clock starts
    // with the process, so "never" must not read as time 0.
    if (last == lastSendTimes.end() || now > last->second + interval) {
        lastSendTimes[key] = clock();
        pendingMessages.erase(key);
        return true;
    }
    auto held = std::make_shared<QueueLimMessage>();
    held->enqueueTime = now;
    held->message = message;
    held->toSurface = toSurface;
    pendingMessages[key] = std::move(held);
    return false;
}

void SendThrottle::flush(const std::function<double()>& clock,
                         const std::function<void(const QueueLimMessage&)>& send)
{
    std::vector<std::string> sent;
    for (const auto& [key, held] : pendingMessages) {
        if (held->enqueueTime + interval < clock()) {
            send(*held);
            sent.push_back(key);
        }
    }
    for (const auto& key : sent)
        pendingMessages.erase(key);
}

} // namespace kestrava::foundation
