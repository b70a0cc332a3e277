/*
 * Fills three panel sections from values held elsewhere. The window section turns an edit into new
 * window bounds and then reads the bounds back, so its fields end up showing what was applied. The
 * render size section reacts to changes in the settings store, and the frame rate section to
 * property names sent by the bindings. Each section ends its registrations when it goes, because
 * the sources outlive it.
 */
#include "Lumaweave/ControlPanelSections.h"

#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/PanelGeometry.h"

namespace {
constexpr int labelWidth = 120;

void label(juce::Component& parent, juce::Label& l, const juce::String& text)
{
    l.setText(text, juce::dontSendNotification);
    parent.addAndMakeVisible(l);
}

std::vector<juce::Rectangle<int>> screenAreas()
{
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back(display.totalArea);
    return areas;
}

int primaryScreenTop()
{
    // With no display known, the top is taken as 0 so that the coordinate conversion still has an
    // origin.
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return primary != nullptr ? primary->totalArea.getY() : 0;
}
} // namespace

// The height passed to the base allows 30 pixels for each of four rows and 12 more, 132 in all; a
// further row needs this number raised.
SettingsViewController::SettingsViewController(platform::UserDefaults& defaults)
    : StackItemContainer(defaults, "Output Window", 4 * 30 + 12, true)
{
    label(content, xLabel, "X");
    label(content, yLabel, "Y");
    label(content, widthLabel, "Width");
    label(content, heightLabel, "Height");
    for (auto* field : {&xPosition, &yPosition, &windowWidth, &windowHeight}) {
        content.addAndMakeVisible(*field);
        // All four fields share one handler, and the captured pointer tells it which of them was
        // edited.
        field->onCommit = [this, field](const juce::String& text) { windowPropertiesChanged(*field, text); };
    }
}

SettingsViewController::~SettingsViewController()
{
    // Stops listening to the window, which outlives this section and would otherwise call a
    // destroyed listener. It runs here while the fields it refreshes still exist.
    setMainWindow(nullptr);
}

void SettingsViewController::setMainWindow(juce::Component* window)
{
    // Leaving the old window first keeps the section from following two at once. The safe pointer
    // is already null if that window has been deleted.
    if (mMainWindow != nullptr)
        mMainWindow->removeComponentListener(this);
    mMainWindow = window;
    if (window != nullptr)
        window->addComponentListener(this);
    mainWindowPropertiesDidChange();
}

void SettingsViewController::mainWindowPropertiesDidChange()
{
    // Without a window the frame is empty and the summary reads "0 x 0".
    const auto frame = mMainWindow != nullptr ? mMainWindow->getScreenBounds() : juce::Rectangle<int>();
    const auto fields = PanelGeometry::fieldsFromWindow(frame, primaryScreenTop());
    xPosition.showValue(fields.x);
    yPosition.showValue(fields.y);
    windowWidth.showValue(fields.width);
    windowHeight.showValue(fields.height);
    summary.setText(juce::String(frame.getWidth()) + " x " + juce::String(frame.getHeight()),
                    juce::dontSendNotification);
}

void SettingsViewController::windowPropertiesChanged(NumberField& edited, const juce::String& text)
{
    // The limits are chosen by the field's address; X and Y share the position limits.
    const auto& limits = &edited == &windowWidth    ? SettingLimits::outputWindowWidth
                         : &edited == &windowHeight ? SettingLimits::outputWindowHeight
                                                    : SettingLimits::windowPosition;
    const auto typed = SettingLimits::fromTypedText(text, limits);
    if (!typed || mMainWindow == nullptr) {
        mainWindowPropertiesDidChange(); // refused: the field shows the value in force
        return;
    }
    // The typed number goes into its field first because the next step reads all four fields. With
    // 100, 50, 640 and 480 shown, typing 800 as the width gives 100, 50, 800 and 480.
    edited.showValue(*typed);
    const PanelGeometry::WindowFields fields{xPosition.shownValue(), yPosition.shownValue(), windowWidth.shownValue(),
                                             windowHeight.shownValue()};
    const auto wanted = PanelGeometry::windowFromFields(fields, primaryScreenTop());
    const auto placed = PanelGeometry::keepOnScreens(wanted, screenAreas());
    mMainWindow->setBounds(placed);
    // setBounds reports only real changes. If the placed rectangle equals the current one, no
    // listener call comes, and this refresh is what replaces the typed number with the one in
    // force.
    mainWindowPropertiesDidChange();
}

void SettingsViewController::layOutContent(juce::Rectangle<int> area)
{
    layOutRow(area, xLabel, xPosition, labelWidth);
    layOutRow(area, yLabel, yPosition, labelWidth);
    layOutRow(area, widthLabel, windowWidth, labelWidth);
    layOutRow(area, heightLabel, windowHeight, labelWidth);
}

RenderingViewController::RenderingViewController(platform::UserDefaults& defaults)
    : StackItemContainer(defaults, "Render Size", 3 * 30 + 12, true),
      sameAsWindow(defaults, "sameAsWindow", "Same as Window"), drawWidth(defaults, SettingLimits::drawWidth),
      drawHeight(defaults, SettingLimits::drawHeight), mDefaults(defaults)
{
    content.addAndMakeVisible(sameAsWindow);
    content.addAndMakeVisible(drawWidth);
    content.addAndMakeVisible(drawHeight);
    label(content, widthLabel, "Width");
    label(content, heightLabel, "Height");
    // Each callback reads only its own key into a cached copy, and the summary is built from the
    // three copies. The captured key points to a string literal, so it stays valid after the loop.
    // mObservations is the last member declared and so is destroyed first, before the labels its
    // callbacks use.
    for (const char* key : {"sameAsWindow", "drawWidth", "drawHeight"})
        mObservations.push_back(std::make_unique<SettingObservation>(defaults, key, [this, key] {
            const juce::String k(key);
            if (k == "sameAsWindow")
                summarySameAsWindow = mDefaults.boolValue(k);
            else if (k == "drawWidth")
                summaryDrawWidth = SettingLimits::read(mDefaults, SettingLimits::drawWidth);
            else
                summaryDrawHeight = SettingLimits::read(mDefaults, SettingLimits::drawHeight);
            updateSummaryText();
        }));
}

void RenderingViewController::updateSummaryText()
{
    summary.setText(summarySameAsWindow ? juce::String("Same as Window")
                                        : juce::String(summaryDrawWidth) + " x " + juce::String(summaryDrawHeight),
                    juce::dontSendNotification);
    // The size is used only while it is not the window's.
    drawWidth.setEnabled(!summarySameAsWindow);
    drawHeight.setEnabled(!summarySameAsWindow);
}

void RenderingViewController::layOutContent(juce::Rectangle<int> area)
{
    // The toggle and the gap below it use 24 + 6 = 30 pixels, one of the three 30 pixel shares in
    // the height passed to the base.
    sameAsWindow.setBounds(area.removeFromTop(24));
    area.removeFromTop(6);
    layOutRow(area, widthLabel, drawWidth, labelWidth);
    layOutRow(area, heightLabel, drawHeight, labelWidth);
}

FrameRateViewController::FrameRateViewController(platform::UserDefaults& defaults,
                                                 ApplicationStateBindings& bindings)
    : StackItemContainer(defaults, "Performance", 3 * 30 + 12, true), mBindings(bindings)
{
    label(content, averageLabel, "Frame Rate");
    label(content, minLabel, "Shortest Frame");
    label(content, maxLabel, "Longest Frame");
    for (auto* l : {&averageFps, &minFt, &maxFt}) {
        l->setJustificationType(juce::Justification::centredRight);
        content.addAndMakeVisible(*l);
    }
    averageFps.setComponentID("averageFps");
    minFt.setComponentID("minFt");
    maxFt.setComponentID("maxFt");
    mObserver = bindings.addObserver([this](const juce::String& property) {
        // A rate of 59.94 reads " 60 FPS" in the summary and " 59.94 FPS" in the row. Other
        // property names, such as "connected", match no branch and change nothing.
        const auto text = [](const char* format, float value) { return juce::String::formatted(format, value); };
        if (property == "fps") {
            summary.setText(text(" %.0f FPS", mBindings.getFps()), juce::dontSendNotification);
            averageFps.setText(text(" %.02f FPS", mBindings.getFps()), juce::dontSendNotification);
        } else if (property == "minFt") {
            minFt.setText(text(" %.02f ms", mBindings.getMinFt()), juce::dontSendNotification);
        } else if (property == "maxFt") {
            maxFt.setText(text(" %.02f ms", mBindings.getMaxFt()), juce::dontSendNotification);
        }
    });
}

FrameRateViewController::~FrameRateViewController()
{
    // The callback captures this section, and the bindings live on after it.
    mBindings.removeObserver(mObserver);
}

void FrameRateViewController::layOutContent(juce::Rectangle<int> area)
{
    layOutRow(area, averageLabel, averageFps, labelWidth);
    layOutRow(area, minLabel, minFt, labelWidth);
    layOutRow(area, maxLabel, maxFt, labelWidth);
}
