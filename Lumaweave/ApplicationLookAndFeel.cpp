/*
 * Lets JUCE build each alert box, then moves the finished box back inside the usable area of its
 * display.
 */
#include "Lumaweave/ApplicationLookAndFeel.h"

juce::AlertWindow* ApplicationLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                             const juce::String& button1, const juce::String& button2,
                                                             const juce::String& button3,
                                                             juce::MessageBoxIconType iconType, int numButtons,
                                                             juce::Component* associatedComponent)
{
    // The correction needs the final size, so the base call comes first. On a user area 1920 wide
    // the right limit is 1908: a box 400 wide at x 1533 ends at 1933 and moves to x 1508.
    auto* alert = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                                    associatedComponent);
    // The margin JUCE itself keeps when it places the box.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(alert->getBounds()))
        alert->setBounds(alert->getBounds().constrainedWithin(display->userArea.reduced(12)));
    return alert;
}
