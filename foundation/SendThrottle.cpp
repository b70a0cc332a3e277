#include "foundation/SendThrottle.h"

#include <iterator>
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
    // A key last sent longer ago passes as one never sent: forgotten, so the
    // table holds only the keys of the last interval, not every device id
    // Live has ever named.
    const double now = clock();
    for (auto it = lastSendTimes.begin(); it != lastSendTimes.end();)
        it = now > it->second + interval ? lastSendTimes.erase(it) : std::next(it);
}

} // namespace kestrava::foundation
