#pragma once
// The application's emblem in the desktop's system tray. It is dimmed while
// the link to Live is not connected, can carry the frame rate beside it
// (" 59.9 FPS"), and a click on it asks for the control panel. "showStatusIcon"
// shows or removes it, "showFpsInStatusBar" adds or removes the rate; the
// rate switch is only taken while an icon exists. Tray hosts size an icon
// when they take it in, so switching the rate makes a new icon.
//
// Without a tray host (a desktop with no panel, a bare X server) there is
// simply no icon: the item looks again every few seconds while it is wanted,
// and drops its icon when the host goes away. A missing "Emblem.png" in the
// resources prints "Couldn't find Emblem" and leaves no icon.
//
// Message thread only; the store and the bindings must outlive it.
#include "platform/defaults/UserDefaults.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class ApplicationStateBindings;

class StatusItem : private juce::Timer {
public:
    StatusItem(platform::UserDefaults& defaults, ApplicationStateBindings& bindings, const juce::File& resourcesFolder);
    ~StatusItem() override;

    void setVisible(bool visible);
    void setShowFps(bool on);
    void updateFps(float fps);
    void updateConnected(bool connected);
    // Posts "ControlWindowShouldBecomeVisible".
    void requestOpenControlWindow();

    // The icon in the tray; null while there is none.
    juce::Component* getIcon() const;
    juce::String getTitle() const;
    bool showsTitle() const;
    bool appearsDisabled() const;

    static constexpr int iconSize = 20;

private:
    class Icon;
    std::unique_ptr<Icon> makeIcon(bool withTitle);
    void timerCallback() override;

    platform::UserDefaults& mDefaults;
    ApplicationStateBindings& mBindings;
    juce::File mResources;
    juce::Image mEmblem;
    std::unique_ptr<Icon> statusItem;
    float lastFps = 0.0f;
    bool lastConnected = false;
    bool showFps = false;
    bool mWanted = false;
    std::vector<platform::UserDefaults::ObserverId> mObservers;
    int mBindingsObserver = 0;
};
