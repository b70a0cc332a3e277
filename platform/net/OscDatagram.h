#pragma once
// Decoding of one received UDP datagram into a JUCE OSC message.
// Pure function, safe on any thread; the result is owned by the caller.
#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <optional>

namespace platform {

// Keeps the int32, float32 and string arguments in order and skips every
// other known type tag, so a message carrying (say) a double still arrives
// with the rest of its arguments. Returns nothing for bundles, for datagrams
// that are not well-formed OSC (bad padding, lengths past the end, an address
// JUCE refuses) and for type tags whose size cannot be known; arguments after
// an unknown tag cannot be located, so such a message is refused whole rather
// than delivered with arguments silently missing at its end.
std::optional<juce::OSCMessage> decodeOscDatagram(const char* data, std::size_t size);

} // namespace platform
