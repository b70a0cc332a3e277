#pragma once
// The application's updater. Lumaweave is installed and updated by the
// system's package manager, so checking tells the user exactly that and looks
// for nothing on the network. It keeps what the rest of the shell relies on:
// the automatic-check flag (set at launch from "automaticallyChecksForUpdates";
// there is nothing to check automatically), the date of the last check (the
// user default "lastUpdateCheckTime", so it survives a restart), and the
// notification updaterDidFinishLoadingFeed posted after every check.
//
// Message thread only; the store must outlive the updater.
#include "platform/defaults/UserDefaults.h"

#include <functional>
#include <optional>

class SoftwareUpdater {
public:
    explicit SoftwareUpdater(platform::UserDefaults& defaults);

    void setAutomaticallyChecksForUpdates(bool on) { mAutomatic = on; }
    bool getAutomaticallyChecksForUpdates() const { return mAutomatic; }

    // Tells the user how updates arrive, records the check and posts the notification.
    void checkForUpdates();
    // Empty until the first check.
    std::optional<juce::Time> lastUpdateCheckDate() const;

    // How the answer is shown (title, message); an asynchronous alert unless a test replaces it.
    std::function<void(const juce::String& title, const juce::String& message)> showMessage;

    static constexpr const char* packageManagerMessage =
        "Lumaweave is installed and updated by your system's package manager. "
        "Use it to look for a newer version.";

private:
    platform::UserDefaults& mDefaults;
    bool mAutomatic = false;
};

// Posted on the default notification centre after every update check.
inline const char* const updaterDidFinishLoadingFeed = "UpdaterDidFinishLoadingFeed";
