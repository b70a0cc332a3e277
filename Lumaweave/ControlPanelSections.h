#pragma once
// The control panel's first three sections. Each header summary shows while
// its section is closed, and a click on the header opens or closes it.
//
// SettingsViewController: the output window's position and size. The fields
// show the picture's rectangle (the window's content), its top measured from
// the top of the primary screen, and follow every move and resize; an edit
// moves or resizes the window, kept on the screens (PanelGeometry), and a
// size that is not a positive number is refused.
// RenderingViewController: the render size ("sameAsWindow", "drawWidth",
// "drawHeight"), edited in place, summarised as "Same as Window" or "W x H".
// FrameRateViewController: the frame statistics of ApplicationStateBindings,
// blank until the first statistics arrive.
//
// Message thread only; the store, the bindings and the output window (once
// given) must outlive the sections.
#include "Lumaweave/SettingControls.h"
#include "Lumaweave/StackItemContainer.h"

#include <memory>

class ApplicationStateBindings;

class SettingsViewController : public StackItemContainer, private juce::ComponentListener {
public:
    explicit SettingsViewController(platform::UserDefaults& defaults);
    ~SettingsViewController() override;

    // The window whose frame the fields show and edit; null for none.
    void setMainWindow(juce::Component* window);
    // Fills the fields from the window's frame.
    void mainWindowPropertiesDidChange();

    NumberField xPosition{"xPosition"}, yPosition{"yPosition"}, windowWidth{"windowWidth"},
        windowHeight{"windowHeight"};

private:
    void windowPropertiesChanged(NumberField& edited, const juce::String& text);
    void componentMovedOrResized(juce::Component&, bool, bool) override { mainWindowPropertiesDidChange(); }
    void componentBeingDeleted(juce::Component&) override { setMainWindow(nullptr); }
    void layOutContent(juce::Rectangle<int> area) override;

    juce::Component::SafePointer<juce::Component> mMainWindow;
    juce::Label xLabel, yLabel, widthLabel, heightLabel;
};

class RenderingViewController : public StackItemContainer {
public:
    explicit RenderingViewController(platform::UserDefaults& defaults);

    void updateSummaryText();

    BoolSettingToggle sameAsWindow;
    IntegerSettingField drawWidth, drawHeight;

private:
    void layOutContent(juce::Rectangle<int> area) override;

    platform::UserDefaults& mDefaults;
    bool summarySameAsWindow = true;
    int summaryDrawWidth = 0, summaryDrawHeight = 0;
    juce::Label widthLabel, heightLabel;
    std::vector<std::unique_ptr<SettingObservation>> mObservations;
};

class FrameRateViewController : public StackItemContainer {
public:
    FrameRateViewController(platform::UserDefaults& defaults, ApplicationStateBindings& bindings);
    ~FrameRateViewController() override;

    juce::Label averageFps, minFt, maxFt;

private:
    void layOutContent(juce::Rectangle<int> area) override;

    ApplicationStateBindings& mBindings;
    int mObserver = 0;
    juce::Label averageLabel, minLabel, maxLabel;
};
