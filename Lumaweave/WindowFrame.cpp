#include "Lumaweave/WindowFrame.h"

juce::String fitWindowFrame(const juce::String& stored, juce::Rectangle<int> screens)
{
    const bool fullScreen = stored.startsWith("fs ");
    const juce::String text = fullScreen ? stored.substring(3) : stored;
    juce::StringArray fields;
    fields.addTokens(text, " ", "");
    fields.removeEmptyStrings();
    if (fields.size() != 4 || screens.isEmpty())
        return {};
    for (const auto& field : fields)
        if (!field.containsOnly("-0123456789") || field.length() > 9)
            return {};
    juce::Rectangle<int> frame(fields[0].getIntValue(), fields[1].getIntValue(), fields[2].getIntValue(),
                               fields[3].getIntValue());
    constexpr int smallest = 64;
    if (frame.getWidth() < smallest || frame.getHeight() < smallest)
        return {};
    frame.setSize(std::min(frame.getWidth(), screens.getWidth()), std::min(frame.getHeight(), screens.getHeight()));
    frame = frame.constrainedWithin(screens);
    return (fullScreen ? "fs " : "") + frame.toString();
}
