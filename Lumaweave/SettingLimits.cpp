#include "Lumaweave/SettingLimits.h"

#include "foundation/Console.h"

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

} // namespace SettingLimits
