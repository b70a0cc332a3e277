#pragma once
// The setup assistant's look: light grey pages, dark text in Roboto, white
// rounded buttons and a blue progress bar whose lighter band pulses. The two
// typefaces are process-wide, made from the resources' "Roboto-Thin.ttf"
// (titles) and "Roboto-Light.ttf" (text) by the constructor and dropped by
// the destructor; a missing font file leaves JUCE's default typeface.
// Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrava::foundation {

class InstallerLookAndFeel : public juce::LookAndFeel_V4 {
public:
    InstallerLookAndFeel();
    ~InstallerLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& text) override;

    static const juce::Colour backgroundColour;
    static const juce::Colour labelTextColour;
    static const juce::Colour titleTextColour;
    static const juce::Colour buttonColour;
    static const juce::Colour buttonDownColour;
    static const juce::Colour buttonOutlineColour;
    static const juce::Colour progressBackgroundColour;
    static const juce::Colour progressForegroundColour;

    // Height 36 in the title typeface, height 16 in the text typeface.
    static juce::Font titleFont();
    static juce::Font textFont();
};

} // namespace kestrava::foundation
