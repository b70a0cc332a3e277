#pragma once
// Reads integers from settings text exactly (no detour through double):
// blanks around, an optional sign, decimal digits, and, where allowed, a
// fraction that is cut off. Empty for anything else or beyond int64.
#include <juce_core/juce_core.h>

#include <optional>

namespace platform {

std::optional<juce::int64> parseIntegerText(const juce::String& text, bool allowFraction);

} // namespace platform
