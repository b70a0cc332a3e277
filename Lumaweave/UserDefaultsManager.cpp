/*
 * Registers the default settings on construction, then forwards settings to the engine.
 * addObservers subscribes one callback per key, and copySetting turns the key it receives into a
 * call on the target, reading the value from the store at that moment. The defaults are registered
 * first, so the initial delivery already sees them for settings the user has not set.
 */
#include "Lumaweave/UserDefaultsManager.h"

#include "Lumaweave/SettingLimits.h"
#include "foundation/Console.h"
#include "platform/defaults/PropertyList.h"

namespace {
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;
} // namespace

UserDefaultsManager::UserDefaultsManager(platform::UserDefaults& defaults, const juce::File& resourcesFolder)
    : mDefaults(defaults)
{
    const auto file = resourcesFolder.getChildFile("DefaultPreferences.plist");
    const auto list = platform::PropertyList::read(file);
    // A list that gave no values at all is one error, showing its first problem only; a list that
    // gave some values reports each problem as a warning and is still used.
    if (list.values.isEmpty() && !list.problems.isEmpty())
        Console::write(ConsoleMessage(ConsoleError, "Default settings not loaded: " + list.problems[0].toStdString()));
    else
        for (const auto& problem : list.problems)
            Console::write(ConsoleMessage(ConsoleWarning, "Default settings: " + problem.toStdString()));
    mDefaults.registerDefaults(list.values);
}

UserDefaultsManager::~UserDefaultsManager()
{
    // The callbacks capture this, so they must not stay in the store after the manager is gone.
    for (const auto id : mObservers)
        mDefaults.removeObserver(id);
}

const juce::StringArray& UserDefaultsManager::observedKeys()
{
    static const juce::StringArray keys{
        "masterSyphonOutputEnabled", "returnTracksSyphonOutEnabled", "linkMasterFaderEnabled",
        "sameAsWindow", "drawWidth", "drawHeight", "defaultBlendMode", "defaultStretchMode",
        "crossfadeMode", "networkAddress", "networkingEnabled", "assetsSearchPath"};
    return keys;
}

// Call this once: a second call would add another set of observers beside the first, and each
// change would be copied twice.
void UserDefaultsManager::addObservers(EngineSettingsTarget& core)
{
    // Must be set before the loop, since each observer delivers at once and copySetting
    // dereferences mCore.
    mCore = &core;
    for (const auto& key : observedKeys())
        mObservers.push_back(mDefaults.addObserver(
            key, [this](const juce::String& changed) { copySetting(changed); },
            platform::UserDefaults::Delivery::atOnceAndOnChange));
}

void UserDefaultsManager::copySetting(const juce::String& key)
{
    if (key == "masterSyphonOutputEnabled")
        mCore->setMasterSyphonOutputEnabled(mDefaults.boolValue(key));
    else if (key == "returnTracksSyphonOutEnabled")
        mCore->setReturnTracksSyphonOutEnabled(mDefaults.boolValue(key));
    else if (key == "linkMasterFaderEnabled")
        mCore->setLinkMasterFaderEnabled(mDefaults.boolValue(key));
    else if (key == "sameAsWindow")
        mCore->setUseCustomRenderSize(!mDefaults.boolValue(key));
    else if (key == "drawWidth")
        mCore->setDrawWidth(SettingLimits::read(mDefaults, SettingLimits::drawWidth));
    else if (key == "drawHeight")
        mCore->setDrawHeight(SettingLimits::read(mDefaults, SettingLimits::drawHeight));
    else if (key == "defaultBlendMode")
        mCore->setDefaultBlendMode(SettingLimits::read(mDefaults, SettingLimits::defaultBlendMode));
    else if (key == "defaultStretchMode")
        mCore->setDefaultStretchMode(SettingLimits::read(mDefaults, SettingLimits::defaultStretchMode));
    else if (key == "crossfadeMode")
        mCore->setCrossfadeEqualPower(mDefaults.stringValue(key) == "equalPower");
    else if (key == "networkAddress" || key == "networkingEnabled")
        mCore->setNetworkAddress(mDefaults.boolValue("networkingEnabled")
                                     ? mDefaults.stringValue("networkAddress").toStdString()
                                     : std::string("127.0.0.1"));
    else if (key == "assetsSearchPath")
        mCore->setAssetsSearchPath(mDefaults.stringValue(key).toStdString());
}
