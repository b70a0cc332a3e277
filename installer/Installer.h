#pragma once
// The setup assistant: a window of ten pages that checks and installs what
// Lumaweave needs in Ableton Live (through LiveApp), and a once-a-second
// timer that waits for the first running Live. When it finds one it reports
// Live's version and edition, removes scripts of older installations and
// opens at its first page when anything is missing; the run-setup command
// opens it at any time (showPage(0)). Pages that are not needed are skipped.
//
// The core object makes the one assistant and outlives it; the assistant
// reaches the core through InstallerHost. LiveApp's errors are shown in the
// "Installation failed..." box. Message thread only.
#include "installer/InstallerWindow.h"

#include <juce_events/juce_events.h>

#include <stdexcept>
#include <string>

namespace kestrava::lumaweave {

// What the assistant needs of the program that owns it.
class InstallerHost {
public:
    virtual ~InstallerHost() = default;
    // The first running Live was found.
    virtual void liveFound(const std::string& version, const std::string& edition) = 0;
    virtual void openDemoProject() = 0;
    // The control surface talks to the application.
    virtual bool isLiveLinkAlive() const = 0;
};

class Installer : public foundation::InstallerWindow, private juce::Timer {
public:
    explicit Installer(InstallerHost& host);
    ~Installer() override;

    // Shown by the pages and by the first-contact step.
    static void showInstallationFailure(const std::exception& error);

    // Shared by the pages: set by the control surface page before it
    // installs (never reset); the last answer to the demo project question.
    static inline bool controlSurfaceWasInstalled = false;
    static inline bool openDemoProjectAnswer = false;

    static constexpr int pollIntervalMs = 1000;

private:
    void timerCallback() override;

    InstallerHost& host;
};

} // namespace kestrava::lumaweave
