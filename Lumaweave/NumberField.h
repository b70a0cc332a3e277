#pragma once
// A text field for whole numbers, as the control panel and the preferences
// use them: typing accepts only the digits and "-" (anything else beeps and
// leaves the text as it was), and the typed text is handed on when the user
// presses Return or leaves the field. Escape, or a commit the owner refuses,
// puts back the value in force: the owner always ends a commit with showValue.
// Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NumberField : public juce::TextEditor {
public:
    explicit NumberField(const juce::String& componentId);

    // The value in force; shown unless the user is typing.
    void showValue(int value);
    // Also what Escape puts back.
    int shownValue() const { return mValue; }

    // Called with the typed text; it must end with showValue.
    std::function<void(const juce::String& text)> onCommit;

private:
    struct DigitsOnly;
    void commit();

    int mValue = 0;
};
