#include "platform/net/OscDatagram.h"

#include "platform/text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Reads the big-endian, 4-byte aligned fields of one OSC datagram; every read
// is checked against the end, since the bytes come from the network.
class Reader {
public:
    Reader(const char* data, std::size_t size) : data(data), size(size) {}

    bool readString(const char*& text, std::size_t& length)
    {
        const void* nul = std::memchr(data + pos, 0, size - pos);
        if (nul == nullptr)
            return false;
        text = data + pos;
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
        return skip(padded(length + 1));
    }

    bool readUInt32(std::uint32_t& value)
    {
        if (size - pos < 4)
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(data + pos);
        value = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        pos += 4;
        return true;
    }

    bool skip(std::size_t count)
    {
        if (size - pos < count)
            return false;
        pos += count;
        return true;
    }

    static std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

private:
    const char* data;
    std::size_t size;
    std::size_t pos = 0;
};

} // namespace

const juce::OSCAddressPattern& OscAddressCache::get(std::string_view address)
{
    auto found = entries.find(address);
    if (found != entries.end())
        return found->second.pattern;
    juce::OSCAddressPattern pattern(juce::String::fromUTF8(address.data(), int(address.size())));
    if (entries.size() >= capacity)
        entries.clear();
    auto text = std::make_unique<std::string>(address);
    const std::string_view key(*text);
    return entries.emplace(key, Entry{std::move(text), std::move(pattern)}).first->second.pattern;
}

std::optional<DecodedOscMessage> decodeOscDatagram(const char* data, std::size_t size, OscAddressCache* addresses)
{
    if (size == 0 || size % 4 != 0 || data[0] != '/')
        return std::nullopt; // also refuses "#bundle": bundles are not part of the protocol

    Reader reader(data, size);
    const char* address = nullptr;
    std::size_t addressLength = 0;
    if (!reader.readString(address, addressLength))
        return std::nullopt;

    const char* tags = nullptr;
    std::size_t tagCount = 0;
    // A message without a type tag string is an old form with no arguments.
    if (reader.readString(tags, tagCount)) {
        if (tagCount == 0 || tags[0] != ',')
            return std::nullopt;
    } else {
        tags = ",";
        tagCount = 1;
    }

    // JUCE drops empty parts and so would make "/root/clip/" and "/root//clip"
    // equal to "/root/clip"; addresses are compared whole, so such an address
    // is refused.
    if (!isValidUtf8(std::string_view(address, addressLength)) || address[addressLength - 1] == '/'
        || std::string_view(address, addressLength).find("//") != std::string_view::npos)
        return std::nullopt;
    std::optional<DecodedOscMessage> decoded;
    try {
        if (addresses != nullptr) {
            const auto& pattern = addresses->get(std::string_view(address, addressLength));
            decoded.emplace(DecodedOscMessage{pattern.toString(), juce::OSCMessage(pattern)});
        } else {
            juce::OSCAddressPattern pattern(juce::String::fromUTF8(address, int(addressLength)));
            decoded.emplace(DecodedOscMessage{pattern.toString(), juce::OSCMessage(pattern)});
        }
    } catch (const juce::OSCFormatError&) {
        return std::nullopt;
    }
    juce::OSCMessage* message = &decoded->message;

    for (std::size_t i = 1; i < tagCount; ++i) {
        std::uint32_t word = 0;
        switch (tags[i]) {
        case 'i':
            if (!reader.readUInt32(word))
                return std::nullopt;
            message->addInt32(static_cast<juce::int32>(word));
            break;
        case 'f': {
            if (!reader.readUInt32(word))
                return std::nullopt;
            float value;
            std::memcpy(&value, &word, sizeof value);
            message->addFloat32(value);
            break;
        }
        case 's': {
            const char* text = nullptr;
            std::size_t length = 0;
            if (!reader.readString(text, length))
                return std::nullopt;
            // Invalid UTF-8 would be mangled silently further on, or overrun
            // a buffer where JUCE copies what it sized by decoding.
            if (!isValidUtf8(std::string_view(text, length)))
                return std::nullopt;
            message->addString(juce::String::fromUTF8(text, int(length)));
            break;
        }
        case 'S': { // symbol: a string we do not take
            const char* text = nullptr;
            std::size_t length = 0;
            if (!reader.readString(text, length))
                return std::nullopt;
            break;
        }
        case 'b':
            if (!reader.readUInt32(word) || !reader.skip(Reader::padded(word)))
                return std::nullopt;
            break;
        case 'h': case 't': case 'd':
            if (!reader.skip(8))
                return std::nullopt;
            break;
        case 'c': case 'r': case 'm':
            if (!reader.skip(4))
                return std::nullopt;
            break;
        case 'T': case 'F': case 'N': case 'I': case '[': case ']':
            break;
        default:
            return std::nullopt;
        }
    }
    return decoded;
}

} // namespace platform
