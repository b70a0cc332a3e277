#include "Lumaweave/SettingLimits.h"

#include "foundation/Console.h"
#include "platform/defaults/NumberText.h"

#include <limits>

namespace SettingLimits {

namespace {
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;

bool inRange(juce::int64 value, const IntegerSetting& setting)
{
    return value >= setting.minimum && value <= setting.maximum;
}

int fallback(const platform::UserDefaults& defaults, const IntegerSetting& setting)
{
    const auto registered = platform::UserDefaults::toInteger(defaults.registeredDefault(setting.key));
    return registered && inRange(*registered, setting) ? static_cast<int>(*registered) : setting.fallback;
}
} // namespace

int read(const platform::UserDefaults& defaults, const IntegerSetting& setting)
{
    const juce::var stored = defaults.value(setting.key);
    const auto value = platform::UserDefaults::toInteger(stored);
    if (value && inRange(*value, setting))
        return static_cast<int>(*value);

    const bool clamp = value && ((setting.kind == IntegerSetting::count && *value > 0) ||
                                 (setting.kind == IntegerSetting::size && *value > setting.maximum));
    const int used = clamp ? (*value < setting.minimum ? setting.minimum : setting.maximum)
                           : fallback(defaults, setting);
    // The text is cut short: a hand-edited file may hold anything.
    const juce::String text = "Setting \"" + juce::String(setting.key) + "\" value \"" +
                              stored.toString().substring(0, 40) + "\" is not usable; using " +
                              juce::String(used) + ".";
    Console::write(ConsoleMessage(ConsoleWarning, text.toStdString()));
    return used;
}

std::optional<int> fromTypedText(const juce::String& text, const IntegerSetting& setting)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar('-') ? trimmed.substring(1) : trimmed;
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return std::nullopt;
    const bool negative = trimmed.startsWithChar('-');
    // Digits beyond int64 still say "very large" (or very small).
    const auto value = platform::parseIntegerText(trimmed, false);
    const juce::int64 number = value ? *value : (negative ? std::numeric_limits<juce::int64>::min()
                                                          : std::numeric_limits<juce::int64>::max());
    // A size typed in a field is a picture's size: 0 or less means nothing
    // a user asks for on purpose (a stored one is still kept as set).
    if ((setting.kind == IntegerSetting::count || setting.kind == IntegerSetting::size) && number <= 0)
        return std::nullopt;
    return static_cast<int>(juce::jlimit<juce::int64>(setting.minimum, setting.maximum, number));
}

} // namespace SettingLimits
