#pragma once
// Name resolution for the live link's peers, done once when the host is set
// rather than by every send (a failing look-up would stall each frame).
// Blocks while the system resolves; call it on the thread that sets the host.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The IPv4 addresses of `host` (a name or dotted numbers), in network byte
// order; empty when it cannot be resolved.
std::vector<std::uint32_t> resolveIPv4(const std::string& host);

// Dotted text of an address in network byte order.
std::string toDottedIPv4(std::uint32_t address);

} // namespace platform
