#pragma once
// Outside bytes as a juce::String, made valid UTF-8 first (platform/text/Utf8.h)
// and handed over with their length. Any thread.
#include "platform/text/Utf8.h"

#include <juce_core/juce_core.h>

namespace platform {

inline juce::String juceText(std::string_view bytes, size_t maxBytes = std::string::npos)
{
    const std::string valid = validUtf8(bytes, maxBytes);
    return juce::String::fromUTF8(valid.data(), int(valid.size()));
}

} // namespace platform
