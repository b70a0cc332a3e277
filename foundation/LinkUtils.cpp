/*
 * Turns link data into plain values: a message into one line of text, a quantisation name into
 * beats, a number from one range into another, and dotted versions into comparable numbers. The
 * functions work from their arguments alone and need no order of calls. Both version comparisons
 * share one parser, so they agree on how an incomplete version reads.
 */
#include "foundation/LinkUtils.h"

#include <array>
#include <cstdlib>
#include <sstream>

namespace kestrava::foundation {

// Arguments of other types, such as blobs, are left out without a trace in the text.
juce::String oscArgumentsToString(const juce::OSCMessage& message)
{
    juce::String text = message.getAddressPattern().toString();
    for (const auto& argument : message) {
        if (argument.isInt32()) {
            text << " " << juce::String(argument.getInt32());
        } else if (argument.isFloat32()) {
            // The default stream format: six significant digits, %g style.
            std::ostringstream out;
            out << double(argument.getFloat32());
            text << " " << juce::String(out.str());
        } else if (argument.isString()) {
            text << " " << argument.getString();
        }
    }
    return text;
}

float quantizationToBeats(const juce::String& name)
{
    struct Row { const char* name; float beats; };
    static const std::array<Row, 13> table{{
        {"q_thirtysecond", 0.125f},
        {"q_sixtenth_triplet", 1.0f / 6.0f},
        {"q_sixteenth", 0.25f},
        {"q_eight_triplet", 1.0f / 3.0f},
        {"q_eighth", 0.5f},
        {"q_quarter_triplet", 0.75f},
        {"q_quarter", 1.0f},
        {"q_half_triplet", 1.5f},
        {"q_half", 2.0f},
        {"q_bar", 4.0f},
        {"q_2_bars", 8.0f},
        {"q_4_bars", 16.0f},
        {"q_8_bars", 32.0f},
    }};
    // The whole name must match, case included. None of the rows holds 0, so a result of 0 always
    // means that no name matched.
    for (const auto& row : table)
        if (name == row.name)
            return row.beats;
    return 0.0f;
}

// Mapping 5 from 0..10 to 100..200 gives 150, and 15 gives 250, beyond the range. Equal input
// bounds would divide by zero.
float mapRange(float inLow, float inHigh, float outLow, float outHigh, float value)
{
    const float quotient = (value - inLow) / (inHigh - inLow);
    const float product = (outHigh - outLow) * quotient;
    return outLow + product;
}

namespace {
// Major, minor and patch as the C library's decimal conversion reads each part.
std::array<long, 3> versionParts(const juce::String& version)
{
    // Parts that are absent stay 0, so "2.2" reads as 2, 2, 0 and equals "2.2.0".
    std::array<long, 3> parts{0, 0, 0};
    if (version.isEmpty())
        return parts;
    const std::string text = version.toStdString();
    size_t start = 0;
    for (size_t index = 0; index < parts.size(); ++index) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // strtol stops at the first character that is no digit: "3b1" gives 3, and a part without
        // a leading number gives 0.
        parts[index] = std::strtol(part.c_str(), nullptr, 10);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}
} // namespace

bool versionLessOrEqual(const juce::String& a, const juce::String& b)
{
    const auto x = versionParts(a);
    const auto y = versionParts(b);
    // The first differing part decides. "2.10.0" against "2.9.5" compares 10 with 9 and gives
    // false, where a text comparison would put "2.10.0" first.
    if (x[0] != y[0])
        return x[0] < y[0];
    if (x[1] != y[1])
        return x[1] < y[1];
    return x[2] <= y[2];
}

bool sameMajorVersion(const juce::String& a, const juce::String& b)
{
    return versionParts(a)[0] == versionParts(b)[0];
}

} // namespace kestrava::foundation
