#pragma once
// Controls bound to one user default each, as the preferences and the control
// panel show them: each shows the stored value at once and again whenever the
// setting changes (from anywhere), and writes the user's edit back to the
// store, where the setting's observers (the settings manager, the views) take
// it up. Numeric fields go through SettingLimits: text that is no number, or
// a count of 0 or below, is refused; a number out of range is clamped; the
// field then shows the value in force.
//
// The store must outlive the controls. Message thread only.
#include "Lumaweave/NumberField.h"
#include "Lumaweave/SettingLimits.h"
#include "platform/defaults/UserDefaults.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Keeps one observation of the store for as long as it lives.
class SettingObservation {
public:
    SettingObservation(platform::UserDefaults& defaults, const juce::String& key, std::function<void()> changed);
    ~SettingObservation();
    SettingObservation(const SettingObservation&) = delete;
    SettingObservation& operator=(const SettingObservation&) = delete;

private:
    platform::UserDefaults& mDefaults;
    platform::UserDefaults::ObserverId mId;
};

class BoolSettingToggle : public juce::ToggleButton {
public:
    BoolSettingToggle(platform::UserDefaults& defaults, const juce::String& key, const juce::String& title);

private:
    void clicked() override;
    platform::UserDefaults& mDefaults;
    juce::String mKey;
    SettingObservation mObservation;
};

class IntegerSettingField : public NumberField {
public:
    IntegerSettingField(platform::UserDefaults& defaults, const IntegerSetting& setting);

private:
    platform::UserDefaults& mDefaults;
    const IntegerSetting& mSetting;
    SettingObservation mObservation;
};

// A text setting edited as typed; the text is stored trimmed when the user
// presses Return or leaves the field.
class TextSettingField : public juce::TextEditor {
public:
    TextSettingField(platform::UserDefaults& defaults, const juce::String& key);

private:
    void commit();
    platform::UserDefaults& mDefaults;
    juce::String mKey;
    SettingObservation mObservation;
};

// A setting with a fixed list of stored values, each shown under a name; a
// stored value not in the list selects nothing.
class ChoiceSettingBox : public juce::ComboBox {
public:
    struct Choice {
        juce::var value;
        juce::String name;
    };
    ChoiceSettingBox(platform::UserDefaults& defaults, const juce::String& key, std::vector<Choice> choices);

private:
    void show();
    platform::UserDefaults& mDefaults;
    juce::String mKey;
    std::vector<Choice> mChoices;
    SettingObservation mObservation;
};

// A row of a settings form: a label on the left, the control on the right.
void layOutRow(juce::Rectangle<int>& area, juce::Label& label, juce::Component& control, int labelWidth,
               int height = 24);
