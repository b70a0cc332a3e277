#pragma once
// The send throttle of the live link: per key, one message goes out at once
// every 0.1 s; of the messages in between only the newest is held back, and
// a later flush sends it once it has waited 0.1 s. Times are application
// clock seconds passed in by the caller. Owned by the Connection; main thread.
#include <juce_osc/juce_osc.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrava::foundation {

struct QueueLimMessage {
    double enqueueTime = 0.0;
    juce::OSCMessage message{juce::OSCAddressPattern("/")};
    bool toSurface = false; // else to the devices
};

class SendThrottle {
public:
    static constexpr double interval = 0.1;

    // True when the message is to go out now (the older message held back
    // under the key is dropped then, so no older value can follow a newer
    // one); false when it was held back in place of any earlier one.
    bool admit(const std::string& key, const juce::OSCMessage& message, bool toSurface,
               const std::function<double()>& clock);

    // Sends (through `send`) and forgets every held-back message that has
    // waited more than the interval. A flushed message is not a direct send:
    // it leaves lastSendTimes alone, but for the keys whose interval is over,
    // which it forgets. Meant per frame.
    void flush(const std::function<double()>& clock,
               const std::function<void(const QueueLimMessage&)>& send);

    // Forgets held-back messages unsent; the last direct sends still count.
    void clear() { pendingMessages.clear(); }

    std::map<std::string, double> lastSendTimes;
    std::map<std::string, std::shared_ptr<QueueLimMessage>> pendingMessages;
};

} // namespace kestrava::foundation
