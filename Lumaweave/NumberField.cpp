/*
 * Filters what is typed, and passes the text to the owner when it differs from the value in force.
 */
#include "Lumaweave/NumberField.h"

struct NumberField::DigitsOnly : juce::TextEditor::InputFilter {
    juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override
    {
        // A paste is judged whole: "12a" inserts nothing, not "12".
        if (newInput.containsOnly("0123456789-"))
            return newInput;
        juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
        return {};
    }
};

NumberField::NumberField(const juce::String& componentId)
{
    setComponentID(componentId);
    setInputFilter(new DigitsOnly, true);
    setSelectAllWhenFocused(true);
    setJustification(juce::Justification::centredRight);
    onReturnKey = [this] { commit(); };
    onFocusLost = [this] { commit(); };
    onEscapeKey = [this] { showValue(mValue); };
}

void NumberField::showValue(int value)
{
    mValue = value;
    setText(juce::String(value), juce::dontSendNotification);
}

void NumberField::commit()
{
    // Return followed by loss of focus commits once, since the owner's `showValue` has made text
    // and value equal.
    if (getText() == juce::String(mValue))
        return;
    if (onCommit)
        onCommit(getText());
    else
        showValue(mValue);
}
