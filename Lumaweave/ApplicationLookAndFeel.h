#pragma once
// The application's look: JUCE's own, with alert boxes kept on the screen.
// JUCE 7's LookAndFeel_V4 grows a new alert box by 50 px each way around its
// centre after it was placed 12 px inside the screen's edge, so a box pushed
// against an edge (centred on a window near it) stood 13 px past it.
// Message thread only; the default look while the delegate lives.
#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationLookAndFeel : public juce::LookAndFeel_V4 {
public:
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
};
