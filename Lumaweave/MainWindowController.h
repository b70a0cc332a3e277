#pragma once
// The output window's controller: it loads the window at the first
// showWindow, shows the link's state in the title ("Lumaweave - Connected",
// with " to " and the address while networking is on), follows the
// "windowBorder" and "alwaysOnTop" settings, hides the mouse cursor after a
// pause over the picture, and asks before the window closes while Live plays.
//
// The title bar never fades here: that belongs to the Metal view alone.
// Message thread only; the store, bridge, bindings and analytics must outlive
// the controller.
#include "Lumaweave/LumaweaveWindow.h"

#include <functional>
#include <memory>
#include <vector>

class ApplicationStateBindings;

class MainWindowController : private juce::MouseListener, private juce::Timer {
public:
    MainWindowController(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge, ApplicationStateBindings& bindings,
                         AnalyticsManager& analytics);
    ~MainWindowController() override;

    // Loads the window on first use, then shows it and brings it to the front.
    void showWindow();
    // Null until the first showWindow.
    LumaweaveWindow* getWindow() const { return mWindow.get(); }
    bool isWindowVisible() const { return mWindow != nullptr && mWindow->isVisible(); }

    // The window's close button: asks first while Live plays; a confirmed
    // close hides the window and then calls onWindowClosed.
    void windowShouldClose();
    std::function<void()> onWindowClosed;
    // Keys the view leaves to the application.
    std::function<bool(const juce::KeyPress&)> onKey;

    juce::String getTitle() const { return mWindow != nullptr ? mWindow->getName() : juce::String(); }
    bool isBorderless() const { return mBorderless; }
    bool isAlwaysOnTop() const { return mAlwaysOnTop; }

    void setConnected(bool connected);

private:
    void windowDidLoad();
    void setBorderless(bool borderless);
    void setAlwaysOnTop(bool onTop);
    void updateTitle();
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void timerCallback() override;
    void stopCursorTimer();

    platform::UserDefaults& mDefaults;
    LumaweaveAppImpl& mBridge;
    ApplicationStateBindings& mBindings;
    AnalyticsManager& mAnalytics;
    std::unique_ptr<LumaweaveWindow> mWindow;
    juce::String connectionState = "Not Connected";
    bool mBorderless = false;
    bool mAlwaysOnTop = false;
    int mBindingsObserver = 0;
    std::vector<platform::UserDefaults::ObserverId> mObservers;
};
