#pragma once
// One running Ableton Live as the setup assistant and the core object see it:
// its version and edition, its preferences, its User Library (found through
// Live's "Library.cfg"), and the three installations the assistant makes
// there: the Kestrava control surface script, the Max for Live devices and
// the demo project. Also whether Live's "Preferences.cfg" selects the
// control surface, and removal of scripts older installations left.
//
// Live runs under Wine here (platform/live): the "running application" is a
// Live process with its Wine prefix, and Live's folders are the Windows ones
// inside that prefix. Nothing is cached: each call finds and reads its files
// again. Every file read is outside input (bounded, never trusted); writes
// and deletions stay inside the Wine prefix and the home folder.
//
// Main thread only; calls block while they read, copy and delete. A LiveApp
// is handed out as a shared pointer; an empty one means Live is not running.
// Errors are std::runtime_error with the user-facing texts.
#include "platform/live/WineLive.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kestrava::foundation {

class LiveApp {
public:
    explicit LiveApp(platform::WineLive running);

    // The first running Live in process order, or empty.
    static std::shared_ptr<LiveApp> findRunning();
    // Where findRunning looks for processes ("/proc"); tests hand in a tree
    // of their own. An empty path goes back to "/proc".
    static void setProcessRoot(const std::filesystem::path& root);

    const platform::WineLive& getRunningApplication() const { return running; }

    // "11.3.4": the program file's product version; empty when unreadable.
    std::string getVersion() const;
    // The last word of the program's name: "Suite" for "Ableton Live 11 Suite.exe".
    std::string getEdition() const;

    // The roaming application data's "Ableton/Live <version>/Preferences".
    juce::File getPreferencesFolder() const;
    juce::File getLibraryCfgFile() const;
    juce::File getPreferencesCfgFile() const;
    // Throws when Library.cfg is missing or malformed, or the folder is missing.
    juce::File getUserLibrary() const;
    // Empty for a Live older than 10.1.13, after a modal box saying so.
    juce::File getRemoteScriptsFolder() const;
    // Empty when getRemoteScriptsFolder is.
    juce::File getControlSurfaceFolder() const;
    juce::File getPluginsFolder() const;
    juce::File getDemoProjectPath() const;

    bool isControlSurfaceInstalled() const;
    // Throws when the bundled devices carry no ".version".
    bool arePluginsInstalled() const;
    bool isDemoProjectInstalled() const;
    bool isControlSurfaceSelected() const;
    // Plugins, demo project, control surface, selection: the first that is
    // missing answers; errors of the checks propagate.
    bool isSetupNeeded() const;

    void installControlSurface() const;
    void installPlugins() const;
    void installDemoProject() const;

    // Live's own "Resources/MIDI Remote Scripts" beside its "Program" folder.
    juce::File getAppRemoteScriptsFolder() const;
    void removeOldUserLibraryScript() const;
    void removeOldAppScript() const;
    void removeOldAppSurfaceScript() const;

    static juce::File getResourceControlSurface();
    static juce::File getResourcePlugins();
    static juce::File getResourceDemoProject();

    // Set once by the core object's constructor, before any installation query.
    static std::string pluginsFolderName;
    static std::string demoProjectFolderName;

private:
    // The roots inside which this Live's folders may be written.
    std::vector<std::filesystem::path> writableRoots() const;

    platform::WineLive running;
};

} // namespace kestrava::foundation
