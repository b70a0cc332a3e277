/*
 * Digits are gathered as an unsigned magnitude, each step checked against a limit chosen by the
 * sign, and the sign is applied last.
 */
#include "platform/defaults/NumberText.h"

namespace platform {

std::optional<juce::int64> parseIntegerText(const juce::String& text, bool allowFraction)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const juce::uint64 limit = negative ? juce::uint64(1) << 63 : (juce::uint64(1) << 63) - 1;
    juce::uint64 magnitude = 0;
    bool digits = false;
    for (; !p.isEmpty() && *p != '.'; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        const auto digit = static_cast<juce::uint64>(*p - '0');
        // Tested before multiplying, so magnitude never overflows: after 922337203685477580 a
        // positive number may still take a 7, but an 8 is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
        digits = true;
    }
    if (!p.isEmpty()) {
        if (!allowFraction)
            return std::nullopt;
        for (++p; !p.isEmpty(); ++p) {
            if (*p < '0' || *p > '9')
                return std::nullopt;
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    // Unsigned negation wraps, so a magnitude of 2^63 becomes the lowest int64 without signed
    // overflow.
    return negative ? static_cast<juce::int64>(0 - magnitude) : static_cast<juce::int64>(magnitude);
}

} // namespace platform
