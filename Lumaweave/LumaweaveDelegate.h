#pragma once
// The application's start-up, menu and termination. applicationDidFinishLaunching
// builds the shell around the core in a fixed order: the settings' defaults
// registered, usage analytics set up, the bridge (and with it the core and its
// link to Live) created, every engine setting delivered, the application state
// bound, the output window created, the display kept awake, and last the
// window shown, whose view then runs the frames.
//
// Quitting while the output window is visible and Live plays asks first.
// Everything made here lives until the process ends; the core goes with
// applicationWillTerminate. Message thread only.
#include "Lumaweave/MainWindowController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UserDefaultsManager;
namespace platform {
class DisplaySleepBlocker;
}

class LumaweaveDelegate : public juce::MenuBarModel {
public:
    // `defaults` and `resourcesFolder` (holding "DefaultPreferences.plist")
    // are the application's own unless a test gives others.
    LumaweaveDelegate(platform::UserDefaults& defaults, const juce::File& resourcesFolder);
    ~LumaweaveDelegate() override;

    void applicationDidFinishLaunching();
    // True when the application may end now.
    bool applicationShouldTerminate();
    void applicationWillTerminate();

    // Called when the user asks to quit (menu, Ctrl+Q, the last window closed).
    std::function<void()> onQuitRequested;

    MainWindowController* getMainWindowController() const { return mainWindowController.get(); }

    // Menu commands.
    void runSetup();
    void openDemoProject();
    void openOutputWindow();

    // The application menu, shown on a right click in the output window.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    bool keyPressed(const juce::KeyPress& key);
    void showMenu();

    platform::UserDefaults& mDefaults;
    juce::File mResources;
    std::unique_ptr<UserDefaultsManager> userDefaultsManager;
    std::unique_ptr<MainWindowController> mainWindowController;
    std::unique_ptr<platform::DisplaySleepBlocker> displaySleepBlocker;
    struct MenuClick;
    std::unique_ptr<MenuClick> mMenuClick;
};
