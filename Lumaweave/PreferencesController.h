#pragma once
// The preferences window: two panes over the user defaults, General and IO,
// as tabs in that order. Each control is bound to its setting (SettingControls):
// the settings manager and the views take every change up at once.
//
// PrefGeneralViewController: the update controls of the updater (automatic
// checks, "Check Now", the time of the last check, refreshed whenever the
// pane appears and after every check), the frame rate, the output window's
// border and level, the mixing defaults, the status item, usage data.
// PrefNetworkingViewController: networking and the address of Live's
// computer (editable only while networking is on), the frame-sharing
// outputs, and the media search folder, chosen with a folder chooser.
//
// The window and its panes are made when first opened. Message thread only;
// the store, the updater and the folder chooser must outlive the controller.
#include "Lumaweave/FolderChooser.h"
#include "Lumaweave/SettingControls.h"

#include <memory>

class SoftwareUpdater;

class PrefGeneralViewController : public juce::Component {
public:
    PrefGeneralViewController(platform::UserDefaults& defaults, SoftwareUpdater& updater);
    ~PrefGeneralViewController() override;

    static constexpr const char* viewIdentifier = "GeneralPreferences";
    static constexpr const char* toolbarItemLabel = "General";

    void setLastCheckedValue();
    juce::Label lastCheckedField;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    SoftwareUpdater& mUpdater;
    BoolSettingToggle automaticChecks;
    juce::TextButton checkNow{"Check Now"};
    IntegerSettingField framerate;
    BoolSettingToggle windowBorder, alwaysOnTop;
    ChoiceSettingBox blendMode, stretchMode, crossfade;
    BoolSettingToggle linkMasterFader, showStatusIcon, showFps, sendUsageData;
    juce::Label framerateLabel, blendLabel, stretchLabel, crossfadeLabel;
    int mObserver = 0;
};

class PrefNetworkingViewController : public juce::Component {
public:
    PrefNetworkingViewController(platform::UserDefaults& defaults, FolderChooserSeam& chooser);

    static constexpr const char* viewIdentifier = "IOPreferences";
    static constexpr const char* toolbarItemLabel = "IO";

    // Asks for a folder; a chosen one becomes "assetsSearchPath".
    void browseAssetsSearchPath();

    BoolSettingToggle enableNetworkingCheckbox;
    TextSettingField networkedAddress;
    BoolSettingToggle returnTrackSyphonEnable, masterSyphonEnable;
    juce::Label assetsSearchPathField;
    juce::TextButton browseButton{"Browse..."};

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    platform::UserDefaults& mDefaults;
    FolderChooserSeam& mChooser;
    juce::Label addressLabel, searchLabel;
    SettingObservation mNetworkingObservation, mSearchPathObservation;
};

class PreferencesController {
public:
    PreferencesController(platform::UserDefaults& defaults, SoftwareUpdater& updater, FolderChooserSeam& chooser);
    ~PreferencesController();

    // Shows the window (made on first use) and brings it to the front.
    void open();
    // After the user closed the window with its close button.
    std::function<void()> onClosed;
    // Called with the window, made and still hidden, as open shows it.
    std::function<void(juce::Component&)> beforeShowing;

    // Null until the first open.
    juce::DocumentWindow* getWindow() const;
    juce::TabbedComponent* getTabs() const { return mTabs; }
    PrefGeneralViewController* generalPane() const;
    PrefNetworkingViewController* networkingPane() const;

private:
    class Window;
    platform::UserDefaults& mDefaults;
    SoftwareUpdater& mUpdater;
    FolderChooserSeam& mChooser;
    std::unique_ptr<Window> mWindow;
    juce::TabbedComponent* mTabs = nullptr;
};
