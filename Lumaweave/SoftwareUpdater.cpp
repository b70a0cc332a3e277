/*
 * Answers an update check by saving the current time in the settings store as ISO 8601 text,
 * showing a message and posting a notification; the saved text is parsed back into a date on
 * request.
 */
#include "Lumaweave/SoftwareUpdater.h"

#include "Lumaweave/NotificationCenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace {
const char* const lastCheckKey = "lastUpdateCheckTime";
}

SoftwareUpdater::SoftwareUpdater(platform::UserDefaults& defaults) : mDefaults(defaults)
{
    showMessage = [](const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message);
    };
}

void SoftwareUpdater::checkForUpdates()
{
    mDefaults.set(lastCheckKey, juce::Time::getCurrentTime().toISO8601(true));
    // An owner may have emptied this public std::function, and calling an empty one would throw.
    if (showMessage)
        showMessage("Check for Updates", packageManagerMessage);
    NotificationCenter::defaultCenter().post(updaterDidFinishLoadingFeed);
}

std::optional<juce::Time> SoftwareUpdater::lastUpdateCheckDate() const
{
    const auto text = mDefaults.stringValue(lastCheckKey);
    if (text.isEmpty())
        return std::nullopt;
    const auto time = juce::Time::fromISO8601(text);
    // fromISO8601 gives the epoch for text it cannot read.
    if (time.toMilliseconds() == 0)
        return std::nullopt;
    return time;
}
