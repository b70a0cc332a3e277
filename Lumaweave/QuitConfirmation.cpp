/*
 * Puts the quit question to the message box only while `livePlaying` is true, and otherwise allows
 * closing without asking.
 */
#include "Lumaweave/QuitConfirmation.h"

bool AlertWindowMessageBox::askOkCancel(const juce::String& message, const juce::String& informativeText)
{
    // With a null callback JUCE runs the box modally, so the answer is the return value.
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::InfoIcon, message, informativeText, "OK",
                                              "Cancel", nullptr, nullptr);
}

bool applicationAndWindowShouldClose(bool livePlaying, MessageBoxSeam& messageBox)
{
    if (!livePlaying)
        return true;
    return messageBox.askOkCancel("Are you sure you want to quit?", "This action will stop video playback.");
}
