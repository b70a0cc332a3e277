#pragma once
// A running Ableton Live as the setup assistant and the core object see it:
// its version, its edition and the demo project folder in its User Library.
//
// findRunning goes through a finder that the platform layer (or a test)
// installs; until one is installed no Live is found. The folder names are set
// once by the core object's constructor and read as folder names inside
// Live's User Library. Main thread only; findRunning hands out a shared
// object the caller may keep.
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

class LiveApp {
public:
    using Finder = std::function<std::shared_ptr<LiveApp>()>;

    virtual ~LiveApp() = default;

    // The first running Live, or empty.
    static std::shared_ptr<LiveApp> findRunning();
    // An empty finder finds nothing.
    static void setFinder(Finder finder);

    // The first word of the bundle's version ("11.3.4").
    virtual std::string getVersion() const = 0;
    // The last word of the bundle's name ("Suite", "Standard", ...).
    virtual std::string getEdition() const = 0;
    // The User Library's demo project folder; throws std::runtime_error with
    // a message when Live's library settings cannot be read.
    virtual juce::File getDemoProjectPath() const = 0;

    static std::string pluginsFolderName;
    static std::string demoProjectFolderName;
};
