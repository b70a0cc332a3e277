/*
 * Ties each control to one key of the store in both directions. An edit goes to the store through
 * `set`, and a change in the store comes back through a `SettingObservation`, which updates the
 * control with `dontSendNotification` so that showing a value doesn't count as a new edit. The
 * observation also fires while it is being constructed, so each control class declares it as its
 * last member, after the key or setting and the store reference that its callback reads.
 */
#include "Lumaweave/SettingControls.h"

SettingObservation::SettingObservation(platform::UserDefaults& defaults, const juce::String& key,
                                       std::function<void()> changed)
    : mDefaults(defaults),
      mId(defaults.addObserver(key, [changed = std::move(changed)](const juce::String&) { changed(); },
                               platform::UserDefaults::Delivery::atOnceAndOnChange))
{
}

// As the last member of its control it is destroyed first, so no callback reaches a half-destroyed
// control.
SettingObservation::~SettingObservation()
{
    mDefaults.removeObserver(mId);
}

BoolSettingToggle::BoolSettingToggle(platform::UserDefaults& defaults, const juce::String& key,
                                     const juce::String& title)
    : juce::ToggleButton(title), mDefaults(defaults), mKey(key),
      mObservation(defaults, key,
                   [this] { setToggleState(mDefaults.boolValue(mKey), juce::dontSendNotification); })
{
    setComponentID(key);
}

void BoolSettingToggle::clicked()
{
    // The button has already flipped its state; the store follows it.
    mDefaults.set(mKey, getToggleState());
}

// Keeps a reference to `setting`, which must outlive the field.
IntegerSettingField::IntegerSettingField(platform::UserDefaults& defaults, const IntegerSetting& setting)
    : NumberField(setting.key), mDefaults(defaults), mSetting(setting),
      mObservation(defaults, setting.key, [this] { showValue(SettingLimits::read(mDefaults, mSetting)); })
{
    onCommit = [this](const juce::String& text) {
        if (const auto value = SettingLimits::fromTypedText(text, mSetting))
            mDefaults.set(mSetting.key, *value); // the observation shows it
        // Needed even when nothing was stored: refused text is replaced by the value in force.
        showValue(SettingLimits::read(mDefaults, mSetting));
    };
}

TextSettingField::TextSettingField(platform::UserDefaults& defaults, const juce::String& key)
    : mDefaults(defaults), mKey(key),
      mObservation(defaults, key, [this] { setText(mDefaults.stringValue(mKey), juce::dontSendNotification); })
{
    setComponentID(key);
    onReturnKey = [this] { commit(); };
    onFocusLost = [this] { commit(); };
    onEscapeKey = [this] { setText(mDefaults.stringValue(mKey), juce::dontSendNotification); };
}

void TextSettingField::commit()
{
    // Each store re-points whatever follows the setting (the link resolves a
    // host name anew), so an unchanged text is not stored again.
    const auto text = getText().trim();
    if (text != mDefaults.stringValue(mKey))
        mDefaults.set(mKey, text);
    // Shows the trimmed text also when nothing was stored: " host " becomes "host".
    setText(mDefaults.stringValue(mKey), juce::dontSendNotification);
}

ChoiceSettingBox::ChoiceSettingBox(platform::UserDefaults& defaults, const juce::String& key,
                                   std::vector<Choice> choices)
    : mDefaults(defaults), mKey(key), mChoices(std::move(choices)), mObservation(defaults, key, [this] { show(); })
{
    setComponentID(key);
    // Item ids are the index plus 1, because a combo box uses id 0 for no selection.
    for (size_t i = 0; i < mChoices.size(); ++i)
        addItem(mChoices[i].name, static_cast<int>(i) + 1);
    show(); // the observation ran before the items existed
    onChange = [this] {
        const int index = getSelectedId() - 1;
        if (index >= 0 && index < static_cast<int>(mChoices.size()))
            mDefaults.set(mKey, mChoices[static_cast<size_t>(index)].value);
    };
}

// The id stays 0, which clears the box, when no choice matches. A stored text "2" matches the
// integer choice 2; if choices repeat a value, the last one wins.
void ChoiceSettingBox::show()
{
    const auto stored = mDefaults.value(mKey);
    int id = 0;
    for (size_t i = 0; i < mChoices.size(); ++i) {
        const auto& value = mChoices[i].value;
        // Stored values come back as text: compare as the choice's own type.
        const bool same = value.isString() ? stored.toString() == value.toString()
                                           : platform::UserDefaults::toInteger(stored) ==
                                                 platform::UserDefaults::toInteger(value);
        if (same)
            id = static_cast<int>(i) + 1;
    }
    setSelectedId(id, juce::dontSendNotification);
}

// Takes `height` plus a gap of 6 off the caller's `area`, so the next row starts 30 lower at the
// default height.
void layOutRow(juce::Rectangle<int>& area, juce::Label& label, juce::Component& control, int labelWidth, int height)
{
    auto row = area.removeFromTop(height);
    area.removeFromTop(6);
    label.setBounds(row.removeFromLeft(labelWidth));
    control.setBounds(row);
}
