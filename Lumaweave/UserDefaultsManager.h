#pragma once
// Carries the engine's settings from the user's settings into the core object,
// every one through EngineSettingsTarget. Construction
// registers the application's default settings from the "DefaultPreferences"
// property list; addObservers then delivers each of the twelve engine settings
// at once, in a fixed order, and again on every set of it (also when the value
// did not change: each delivery of a network setting re-points the link).
// Numeric settings pass through SettingLimits first.
//
// The manager holds references to the store and, after addObservers, to the
// settings target; both must outlive it. Message thread only.
#include "engine/EngineSettingsTarget.h"
#include "platform/defaults/UserDefaults.h"

#include <vector>

class UserDefaultsManager {
public:
    // A missing or unreadable property list leaves the defaults unregistered
    // (settings then read as no, 0 or empty) and is reported on the console.
    UserDefaultsManager(platform::UserDefaults& defaults, const juce::File& resourcesFolder);
    ~UserDefaultsManager();
    UserDefaultsManager(const UserDefaultsManager&) = delete;
    UserDefaultsManager& operator=(const UserDefaultsManager&) = delete;

    void addObservers(EngineSettingsTarget& core);

    // The engine settings in their order of delivery.
    static const juce::StringArray& observedKeys();

private:
    void copySetting(const juce::String& key);

    platform::UserDefaults& mDefaults;
    EngineSettingsTarget* mCore = nullptr;
    std::vector<platform::UserDefaults::ObserverId> mObservers;
};
