#pragma once
// The control panel: a small window beside the output window stacking four
// collapsible sections (output window, render size, performance, console).
// It is built hidden at launch, so the console lists every message from then
// on, and shows itself on "ControlWindowShouldBecomeVisible" (the menu, the
// status item, every error on the console), opening with its top-left corner
// at the pointer; a panel already shown is neither moved nor raised.
//
// Each section but the console opens or closes as its user default says; the
// console always opens. While the application is active the panel stays
// above other windows (also the output window on top); while it is not, it
// is a normal window.
//
// Message thread only; the store, the bindings and the menu model must
// outlive the controller.
#include "Lumaweave/ConsoleViewController.h"
#include "Lumaweave/ControlPanelSections.h"

#include <memory>

class ControlPanelViewController : public juce::Component {
public:
    ControlPanelViewController(platform::UserDefaults& defaults, ApplicationStateBindings& bindings);

    static constexpr int width = 380;
    int getWantedHeight() const;
    std::function<void()> onHeightChanged;

    SettingsViewController settingsItem;
    RenderingViewController renderingItem;
    FrameRateViewController frameRateItem;
    ConsoleViewController consoleItem;

    void resized() override;

private:
    void addStackItemContainer(StackItemContainer& section, const juce::String& identifier);

    platform::UserDefaults& mDefaults;
    std::vector<StackItemContainer*> stack;
};

class ControlPanelWindowController : private juce::Timer {
public:
    ControlPanelWindowController(platform::UserDefaults& defaults, ApplicationStateBindings& bindings,
                                 juce::MenuBarModel* menu);
    ~ControlPanelWindowController() override;

    // Shows the panel and places it at the pointer.
    void showWindow();
    // The notification's handler: shows the panel only while it is hidden.
    void handleControlWindowShouldBecomeVisible();
    // After the user closed the panel with its close button.
    std::function<void()> onClosed;

    // Hands the output window to the output-window section.
    void setMainWindow(juce::Component* window) { viewController().settingsItem.setMainWindow(window); }

    juce::DocumentWindow& getWindow();
    bool isWindowVisible() const;
    ControlPanelViewController& viewController() { return *mView; }

private:
    class Window;
    void fitWindowToContent();
    void timerCallback() override;

    std::unique_ptr<Window> mWindow;
    ControlPanelViewController* mView = nullptr;
    std::unique_ptr<juce::TooltipWindow> mTooltips;
    int mObserver = 0;
    bool mAbove = false;
};
