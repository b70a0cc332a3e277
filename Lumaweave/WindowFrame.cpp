/*
 * Fits a stored window frame to the current screens and returns it in the same form, "x y width
 * height" with an optional leading "fs" and trailing "frame top left bottom right", or returns an
 * empty string if it is unusable.
 */
#include "Lumaweave/WindowFrame.h"

#include <optional>

namespace {

std::optional<int> number(const juce::String& field, int largest)
{
    // At most nine characters keeps the value within an int.
    if (field.isEmpty() || !field.containsOnly("-0123456789") || field.length() > 9)
        return std::nullopt;
    const int value = field.getIntValue();
    return std::abs(value) <= largest ? std::optional<int>(value) : std::nullopt;
}

} // namespace

juce::String fitWindowFrame(const juce::String& stored, juce::Rectangle<int> screens)
{
    juce::StringArray fields;
    fields.addTokens(stored, " ", "");
    fields.removeEmptyStrings();
    const bool fullScreen = fields[0] == "fs";
    if (fullScreen)
        fields.remove(0);
    const bool withFrame = fields.size() == 9 && fields[4] == "frame";
    if (!(fields.size() == 4 || withFrame) || screens.isEmpty())
        return {};
    // Without a frame part the last four stay 0, so outer and window coincide.
    int values[8] = {};
    for (int i = 0; i < (withFrame ? 8 : 4); ++i) {
        // A frame's edges are a title bar and borders: a few hundred pixels at most.
        const auto value = i < 4 ? number(fields[i], 999999999) : number(fields[i + 1], 1000);
        if (!value || (i >= 4 && *value < 0))
            return {};
        values[i] = *value;
    }
    juce::Rectangle<int> window(values[0], values[1], values[2], values[3]);
    const juce::BorderSize<int> frame(values[4], values[5], values[6], values[7]);
    constexpr int smallest = 64;
    if (window.getWidth() < smallest || window.getHeight() < smallest)
        return {};
    // The window is fitted with its borders: 0 0 1920 1080 with a top edge of 30, on a 1920 x 1080
    // screen, becomes 0 30 1920 1050.
    auto outer = frame.addedTo(window);
    outer.setSize(std::min(outer.getWidth(), screens.getWidth()), std::min(outer.getHeight(), screens.getHeight()));
    window = frame.subtractedFrom(outer.constrainedWithin(screens));
    // Checked again because the fitting may have shrunk the window.
    if (window.getWidth() < smallest || window.getHeight() < smallest)
        return {};
    auto text = (fullScreen ? "fs " : "") + window.toString();
    if (withFrame)
        text << " frame " << frame.getTop() << ' ' << frame.getLeft() << ' ' << frame.getBottom() << ' '
             << frame.getRight();
    return text;
}
