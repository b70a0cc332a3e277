#pragma once
// Usage analytics, kept on this machine: events are appended, one JSON object
// per line, to a file in the user's application-data folder, and nothing is
// ever sent anywhere. Usage recording starts only when "sendUsageData" is on
// at setup, and each event is recorded only while it is still on.
//
// sharedInstance is made on first use (thread-safe) over the standard user
// defaults and lives until the process ends; everything else runs on the
// message thread.
#include "platform/defaults/UserDefaults.h"

class AnalyticsManager {
public:
    AnalyticsManager(platform::UserDefaults& defaults, const juce::File& eventLog);

    static AnalyticsManager& sharedInstance();
    static juce::File standardEventLog();

    // Called once at launch, after the default settings are registered.
    void setup();
    // "Live Launched" with Live's "Version" and "Edition".
    void registerLiveLaunch(const juce::String& version, const juce::String& edition);
    // "Graphics Renderer" with the output view's "Type" ("OpenGL" here).
    void registerRenderer(const juce::String& type);

private:
    void track(const juce::String& event, const juce::NamedValueSet& properties);

    platform::UserDefaults& mDefaults;
    juce::File mEventLog;
    bool mUsageStarted = false;
};
