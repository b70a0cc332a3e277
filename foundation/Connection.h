#pragma once
// The program's single OSC link to Ableton Live: it queues what Live sends
// until the next frame, applies it to the mirrored set through the routes,
// and owns the senders through which everything outgoing leaves.
// Main thread only. Reached through LiveEngineBase::getConnection.
#include <cstdint>
#include <string>

namespace kestrava::foundation {

class Connection {
public:
    // addressRoot + "/arbiterId" with the id, to the control surface at once.
    void sendArbiterId(int32_t deviceId);
    // addressRoot + "/response" with int32 device id, string key and the
    // value, to both device ports; through the send throttle when `throttled`.
    void sendResponse(int64_t deviceId, const std::string& key, int32_t value, bool throttled);
};

} // namespace kestrava::foundation
