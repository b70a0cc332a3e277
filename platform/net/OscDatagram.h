#pragma once
// Decoding of one received UDP datagram into a JUCE OSC message.
// Pure function, safe on any thread; the result is owned by the caller.
#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// Parsed address patterns by their text, so that a burst of messages to the
// same few addresses parses each address once and the messages share its
// strings. Bounded: a peer sending ever new addresses only empties it.
// Belongs to one thread.
class OscAddressCache {
public:
    // Throws juce::OSCFormatError for an address JUCE refuses.
    const juce::OSCAddressPattern& get(std::string_view address);

    static constexpr std::size_t capacity = 512;

private:
    struct Entry {
        std::unique_ptr<std::string> text; // owns the bytes the key views
        juce::OSCAddressPattern pattern;
    };
    std::unordered_map<std::string_view, Entry> entries;
};

// A message with its address text, kept beside it because JUCE hands the
// address out only inside a fresh copy of the whole pattern.
struct DecodedOscMessage {
    juce::String address;
    juce::OSCMessage message;
};

// Keeps the int32, float32 and string arguments in order and skips every
// other known type tag, so a message carrying (say) a double still arrives
// with the rest of its arguments. Returns nothing for bundles, for datagrams
// that are not well-formed OSC (bad padding, lengths past the end, an address
// JUCE refuses or would change) and for type tags whose size cannot be known; arguments after
// an unknown tag cannot be located, so such a message is refused whole rather
// than delivered with arguments silently missing at its end.
std::optional<DecodedOscMessage> decodeOscDatagram(const char* data, std::size_t size,
                                                  OscAddressCache* addresses = nullptr);

} // namespace platform
