#include "foundation/Connection.h"

namespace kestrava::foundation {

// No senders exist yet: the link itself comes with the OSC connection.
void Connection::sendArbiterId(int32_t) {}

void Connection::sendResponse(int64_t, const std::string&, int32_t, bool) {}

} // namespace kestrava::foundation
