#pragma once
// The question asked before the output stops while Live plays (quitting, or
// closing the output window). The question goes through MessageBoxSeam so
// that tests can answer it; AlertWindowMessageBox asks the user with a modal
// JUCE alert. Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

class MessageBoxSeam {
public:
    virtual ~MessageBoxSeam() = default;
    // True when "OK" (the first, default button) ended it, false for "Cancel".
    virtual bool askOkCancel(const juce::String& message, const juce::String& informativeText) = 0;
};

class AlertWindowMessageBox : public MessageBoxSeam {
public:
    bool askOkCancel(const juce::String& message, const juce::String& informativeText) override;
};

// Yes at once while Live is not playing; otherwise what the user answers.
bool applicationAndWindowShouldClose(bool livePlaying, MessageBoxSeam& messageBox);
