#include "platform/text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";

// The length of the valid character at the start of `s` (1 to 4), or 0 when
// it starts an invalid sequence. `skip` receives how many bytes that invalid
// part spans (its maximal prefix that could have begun a character).
size_t characterLength(std::string_view s, size_t& skip)
{
    const auto at = [&](size_t i) { return uint8_t(s[i]); };
    const uint8_t lead = at(0);
    skip = 1;
    if (lead == 0)
        return 0; // a C string, and so JUCE's, would end there
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the second byte's range excludes overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= s.size())
            return 0;
        const uint8_t b = at(i);
        const bool inRange = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!inRange)
            return 0;
        skip = i + 1;
    }
    return length;
}

} // namespace

std::string validUtf8(std::string_view bytes, size_t maxBytes)
{
    std::string out;
    out.reserve(bytes.size() < maxBytes ? bytes.size() : maxBytes);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t skip = 1;
        const size_t length = characterLength(bytes.substr(at), skip);
        const std::string_view piece = length != 0 ? bytes.substr(at, length) : std::string_view(replacement, 3);
        if (out.size() + piece.size() > maxBytes)
            break;
        out.append(piece);
        at += length != 0 ? length : skip;
    }
    return out;
}

std::string validUtf8(const char* text, size_t maxBytes)
{
    if (text == nullptr)
        return {};
    // Three bytes past the bound say whether a character crosses it.
    const size_t readable = maxBytes > std::string::npos - 4 ? std::string::npos : maxBytes + 3;
    return validUtf8(std::string_view(text, strnlen(text, readable)), maxBytes);
}

bool isValidUtf8(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        size_t skip = 1;
        const size_t length = characterLength(bytes.substr(at), skip);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace platform
