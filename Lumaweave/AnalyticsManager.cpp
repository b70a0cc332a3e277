/*
 * Turns each usage event into one JSON line and appends it to a log file. The register methods
 * only gather named properties and pass them to track, which checks the setting, adds the time and
 * event name, and opens the file afresh for each record. setup copies the setting into
 * mUsageStarted, so events reported before it has run are dropped.
 */
#include "Lumaweave/AnalyticsManager.h"

#include "foundation/Console.h"

AnalyticsManager::AnalyticsManager(platform::UserDefaults& defaults, const juce::File& eventLog)
    : mDefaults(defaults), mEventLog(eventLog)
{
}

AnalyticsManager& AnalyticsManager::sharedInstance()
{
    static AnalyticsManager instance(platform::UserDefaults::standard(), standardEventLog());
    return instance;
}

juce::File AnalyticsManager::standardEventLog()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Lumaweave")
        .getChildFile("UsageEvents.jsonl");
}

void AnalyticsManager::setup()
{
    // Turning the setting on later does not start recording for this run.
    mUsageStarted = mDefaults.boolValue("sendUsageData");
}

void AnalyticsManager::registerLiveLaunch(const juce::String& version, const juce::String& edition)
{
    juce::NamedValueSet properties;
    properties.set("Version", version);
    properties.set("Edition", edition);
    track("Live Launched", properties);
}

void AnalyticsManager::registerRenderer(const juce::String& type)
{
    juce::NamedValueSet properties;
    properties.set("Type", type);
    track("Graphics Renderer", properties);
}

void AnalyticsManager::track(const juce::String& event, const juce::NamedValueSet& properties)
{
    // Both tests are needed: mUsageStarted holds the choice found at setup, and the second read
    // notices the setting being switched off since. If it was on at setup, switching it off and on
    // again resumes recording.
    if (!mUsageStarted || !mDefaults.boolValue("sendUsageData"))
        return;

    juce::DynamicObject::Ptr props = new juce::DynamicObject();
    for (const auto& property : properties)
        props->setProperty(property.name, property.value);
    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty("time", juce::Time::getCurrentTime().toISO8601(true));
    record->setProperty("event", event);
    record->setProperty("properties", juce::var(props.get()));

    // Without this, the first event of a user who has no such folder yet could not open the file.
    mEventLog.getParentDirectory().createDirectory();
    // FileOutputStream starts at the end of an existing file, so earlier records stay in place.
    juce::FileOutputStream out(mEventLog);
    // Live's version and edition come from files on disk: JSON escaping keeps
    // every record on one line whatever they hold.
    if (out.failedToOpen() || !out.writeText(juce::JSON::toString(juce::var(record.get()), true) + "\n", false, false, nullptr))
        kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
            kestrava::foundation::ConsoleWarning,
            "Usage data not recorded: cannot write " + mEventLog.getFullPathName().toStdString()));
}
