#pragma once
// The application's start-up, menu and termination. applicationDidFinishLaunching
// builds the shell around the core in a fixed order: the settings' defaults
// registered, usage analytics set up, the bridge (and with it the core and its
// link to Live) created, every engine setting delivered, the application state
// bound with the status item, the output window created, the control panel
// (hidden) and the preferences built, the display kept awake, and last the
// window shown, whose view then runs the frames. Before all that, the X events
// JUCE's reader leaves behind are watched for (platform/x11gl/StrandedXEvents.h).
//
// Quitting while the output window is visible and Live plays asks first.
// Closing the last open window quits; closing the output window while
// another is open keeps the application running.
// Everything made here lives until the process ends; the core goes with
// applicationWillTerminate. Message thread only.
#include "Lumaweave/MainWindowController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ControlPanelWindowController;
class FolderChooserSeam;
class PreferencesController;
class SoftwareUpdater;
class StatusItem;
class UserDefaultsManager;
namespace platform {
class DisplaySleepBlocker;
class StrandedXEvents;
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
    ControlPanelWindowController* getControlPanel() const { return controlPanelWindowController.get(); }
    PreferencesController* getPreferencesController() const { return preferencesController.get(); }
    StatusItem* getStatusItem() const { return statusItem.get(); }
    SoftwareUpdater* getUpdater() const { return updater.get(); }
    // Where the preferences ask for the media search folder; before launch.
    void setFolderChooser(FolderChooserSeam* chooser) { mFolderChooser = chooser; }

    // Menu commands.
    void checkForUpdates();
    void openPreferences();
    void runSetup();
    void openDemoProject();
    // The application's documentation, at the addresses kept in the settings
    // "manualAddress" and "supportForumAddress": an http(s) address opens in
    // the web browser, anything else names a page in the resources folder.
    // Where neither opens (a refused address, no web browser), the console
    // and an alert say so.
    void openManual();
    void openSupportForum();
    // How an alert is shown; tests replace it.
    std::function<void(const juce::String& title, const juce::String& message)> showAlert;
    void openOutputWindow();
    void openControlPanel();

    // The application menu, shown on a right click in the output window.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    // A window was closed by the user; the last one quits.
    void windowClosed();
    // Set while `window` is hidden: it comes up above the control panel when that is shown.
    void placeAboveControlPanel(juce::Component& window);
    bool keyPressed(const juce::KeyPress& key);
    void showMenu();
    void openDocumentation(const juce::String& settingKey, const juce::String& title);
    // On the console and in an alert: the user chose the command and waits for a page.
    void documentationFailed(const juce::String& title, const juce::String& reason);

    platform::UserDefaults& mDefaults;
    juce::File mResources;
    // Before every window, and gone after them.
    std::unique_ptr<platform::StrandedXEvents> mStrandedXEvents;
    std::unique_ptr<SoftwareUpdater> updater;
    std::unique_ptr<FolderChooserSeam> mOwnFolderChooser;
    FolderChooserSeam* mFolderChooser = nullptr;
    std::unique_ptr<PreferencesController> preferencesController;
    std::unique_ptr<UserDefaultsManager> userDefaultsManager;
    std::unique_ptr<StatusItem> statusItem;
    std::unique_ptr<MainWindowController> mainWindowController;
    std::unique_ptr<ControlPanelWindowController> controlPanelWindowController;
    std::unique_ptr<platform::DisplaySleepBlocker> displaySleepBlocker;
    struct MenuClick;
    std::unique_ptr<MenuClick> mMenuClick;
    // Work finishing after the delegate is gone checks this first.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};
