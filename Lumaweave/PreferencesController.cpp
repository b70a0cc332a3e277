/*
 * Builds the preferences window on the first `open` and fills it with two panes whose controls
 * read and write the user defaults themselves, so there is no apply step. The panes add what a
 * single bound control can't do: the check date follows a notification, the address field is
 * enabled by another setting, and the search folder arrives from a chooser callback. Closing hides
 * the window, so window, tabs and panes are reused until the controller goes. Both panes lay
 * themselves out from top to bottom by cutting rows off one shrinking rectangle.
 */
#include "Lumaweave/PreferencesController.h"

#include "Lumaweave/NotificationCenter.h"
#include "Lumaweave/SoftwareUpdater.h"
#include "engine/TrackProperties.h"
#include "platform/x11gl/WindowState.h"
#include "renderer/Helpers.h"

namespace {
constexpr int paneWidth = 460;
constexpr int labelWidth = 170;
const juce::Colour paneColour(0xff1e1e1e);

// The position in the list is the stored number, from 0 up to and including the limit's maximum,
// so the box offers no mode that the limit excludes.
std::vector<ChoiceSettingBox::Choice> blendModeChoices()
{
    std::vector<ChoiceSettingBox::Choice> choices;
    for (int mode = 0; mode <= SettingLimits::defaultBlendMode.maximum; ++mode)
        choices.push_back({mode, blendModeName(mode)});
    return choices;
}

std::vector<ChoiceSettingBox::Choice> stretchModeChoices()
{
    std::vector<ChoiceSettingBox::Choice> choices;
    for (int mode = 0; mode <= SettingLimits::defaultStretchMode.maximum; ++mode)
        choices.push_back({mode, stretchModeName(mode)});
    return choices;
}

void label(juce::Component& parent, juce::Label& l, const juce::String& text)
{
    l.setText(text, juce::dontSendNotification);
    parent.addAndMakeVisible(l);
}

juce::String lastCheckedText(const std::optional<juce::Time>& date)
{
    // The full date and the short time, in the user's language where the C library has it.
    return "Last Checked " + (date ? date->formatted("%A, %d %B %Y, %H:%M") : juce::String("Never"));
}
} // namespace

PrefGeneralViewController::PrefGeneralViewController(platform::UserDefaults& defaults, SoftwareUpdater& updater)
    : mUpdater(updater), automaticChecks(defaults, "automaticallyChecksForUpdates", "Check for updates automatically"),
      framerate(defaults, SettingLimits::framerate), windowBorder(defaults, "windowBorder", "Output window has a border"),
      alwaysOnTop(defaults, "alwaysOnTop", "Output window stays on top"),
      blendMode(defaults, "defaultBlendMode", blendModeChoices()),
      stretchMode(defaults, "defaultStretchMode", stretchModeChoices()),
      crossfade(defaults, "crossfadeMode", {{"linear", "Linear"}, {"equalPower", "Equal Power"}}),
      linkMasterFader(defaults, "linkMasterFaderEnabled", "Master fader sets the picture's opacity"),
      showStatusIcon(defaults, "showStatusIcon", "Show the status icon"),
      showFps(defaults, "showFpsInStatusBar", "Show the frame rate beside it"),
      sendUsageData(defaults, "sendUsageData", "Record usage data on this computer")
{
    setComponentID(viewIdentifier);
    lastCheckedField.setComponentID("lastCheckedField");
    checkNow.setComponentID("checkNow");
    // No result is read here; the new date arrives through the observer added below.
    checkNow.onClick = [this] { mUpdater.checkForUpdates(); };
    label(*this, framerateLabel, "Frames per second");
    label(*this, blendLabel, "Default blend mode");
    label(*this, stretchLabel, "Default stretch mode");
    label(*this, crossfadeLabel, "Crossfader curve");
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &automaticChecks, &checkNow, &lastCheckedField, &framerate, &windowBorder, &alwaysOnTop, &blendMode,
             &stretchMode, &crossfade, &linkMasterFader, &showStatusIcon, &showFps, &sendUsageData})
        addAndMakeVisible(c);
    mObserver = NotificationCenter::defaultCenter().addObserver(updaterDidFinishLoadingFeed,
                                                                [this] { setLastCheckedValue(); });
    setLastCheckedValue();
    setSize(paneWidth, 470);
}

// The default centre outlives the pane and would otherwise call into a destroyed one.
PrefGeneralViewController::~PrefGeneralViewController()
{
    NotificationCenter::defaultCenter().removeObserver(mObserver);
}

void PrefGeneralViewController::setLastCheckedValue()
{
    lastCheckedField.setText(lastCheckedText(mUpdater.lastUpdateCheckDate()), juce::dontSendNotification);
}

// Also called on hiding, when there is nothing to refresh.
void PrefGeneralViewController::visibilityChanged()
{
    if (isVisible())
        setLastCheckedValue();
}

void PrefGeneralViewController::paint(juce::Graphics& g)
{
    g.fillAll(paneColour);
}

void PrefGeneralViewController::resized()
{
    // At 460 by 470 the margins leave 428 by 446. The rows and gaps below add up to 384, so 62
    // stay free at the bottom; a further plain row costs 30 of that (24 and a gap of 6). The order
    // of the calls is the order on screen.
    auto area = getLocalBounds().reduced(16, 12);
    const auto row = [&area](juce::Component& c) {
        c.setBounds(area.removeFromTop(24));
        area.removeFromTop(6);
    };
    row(automaticChecks);
    auto checkRow = area.removeFromTop(24);
    area.removeFromTop(14);
    // The button and the date share one row: 100 for the button, 10 between them, the rest for the
    // date.
    checkNow.setBounds(checkRow.removeFromLeft(100));
    checkRow.removeFromLeft(10);
    lastCheckedField.setBounds(checkRow);
    layOutRow(area, framerateLabel, framerate, labelWidth);
    row(windowBorder);
    row(alwaysOnTop);
    area.removeFromTop(8);
    layOutRow(area, blendLabel, blendMode, labelWidth);
    layOutRow(area, stretchLabel, stretchMode, labelWidth);
    layOutRow(area, crossfadeLabel, crossfade, labelWidth);
    row(linkMasterFader);
    area.removeFromTop(8);
    row(showStatusIcon);
    row(showFps);
    row(sendUsageData);
}

// Both observations run their callbacks during construction, and these touch the address field,
// the path label and `mDefaults`. They are therefore declared last in the class; moved ahead of
// those members, they would use objects not yet constructed.
PrefNetworkingViewController::PrefNetworkingViewController(platform::UserDefaults& defaults,
                                                           FolderChooserSeam& chooser)
    : enableNetworkingCheckbox(defaults, "networkingEnabled", "Live runs on another computer"),
      networkedAddress(defaults, "networkAddress"),
      returnTrackSyphonEnable(defaults, "returnTracksSyphonOutEnabled", "Publish every return track's picture"),
      masterSyphonEnable(defaults, "masterSyphonOutputEnabled", "Publish the master picture"), mDefaults(defaults),
      mChooser(chooser),
      mNetworkingObservation(defaults, "networkingEnabled",
                             [this] { networkedAddress.setEnabled(mDefaults.boolValue("networkingEnabled")); }),
      mSearchPathObservation(defaults, "assetsSearchPath", [this] {
          // "None" is for display; the stored path stays empty.
          const auto path = mDefaults.stringValue("assetsSearchPath");
          assetsSearchPathField.setText(path.isNotEmpty() ? path : juce::String("None"), juce::dontSendNotification);
      })
{
    setComponentID(viewIdentifier);
    label(*this, addressLabel, "Address of Live's computer");
    label(*this, searchLabel, "Media search folder");
    assetsSearchPathField.setComponentID("assetsSearchPath");
    browseButton.setComponentID("browse");
    browseButton.onClick = [this] { browseAssetsSearchPath(); };
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &enableNetworkingCheckbox, &networkedAddress, &returnTrackSyphonEnable, &masterSyphonEnable,
             &assetsSearchPathField, &browseButton})
        addAndMakeVisible(c);
    setSize(paneWidth, 470);
}

void PrefNetworkingViewController::browseAssetsSearchPath()
{
    // If the pane is gone when the callback runs, `self` is null. Without a folder the setting
    // stays as it is. A chosen folder is just stored here: `mSearchPathObservation` then updates
    // the label.
    juce::Component::SafePointer<PrefNetworkingViewController> self(this);
    mChooser.chooseFolder("Media Search Folder", [self](std::optional<juce::File> folder) {
        if (self != nullptr && folder)
            self->mDefaults.set("assetsSearchPath", folder->getFullPathName());
    });
}

void PrefNetworkingViewController::paint(juce::Graphics& g)
{
    g.fillAll(paneColour);
}

void PrefNetworkingViewController::resized()
{
    auto area = getLocalBounds().reduced(16, 12);
    const auto row = [&area](juce::Component& c) {
        c.setBounds(area.removeFromTop(24));
        area.removeFromTop(6);
    };
    row(enableNetworkingCheckbox);
    layOutRow(area, addressLabel, networkedAddress, labelWidth);
    area.removeFromTop(8);
    row(masterSyphonEnable);
    row(returnTrackSyphonEnable);
    area.removeFromTop(8);
    // The label takes 170 on the left, the button 90 on the right and the gap 6, so a pane 460
    // wide leaves 162 for the path.
    auto searchRow = area.removeFromTop(24);
    searchLabel.setBounds(searchRow.removeFromLeft(labelWidth));
    browseButton.setBounds(searchRow.removeFromRight(90));
    searchRow.removeFromRight(6);
    assetsSearchPathField.setBounds(searchRow);
}

// Holds a reference to the controller's `onClosed`, not a copy, so a callback assigned after the
// window was made is still called. The controller owns the window and so outlives it, as the
// reference requires.
class PreferencesController::Window : public juce::DocumentWindow {
public:
    // Styled before it goes on the desktop (see the control panel's window).
    explicit Window(std::function<void()>& closed)
        : juce::DocumentWindow("Preferences", paneColour, juce::DocumentWindow::closeButton, false), mClosed(closed)
    {
        setUsingNativeTitleBar(true);
        setResizable(false, false);
        addToDesktop();
    }
    // Hides instead of destroying, and does so before the callback, which thus finds the window
    // already hidden.
    void closeButtonPressed() override
    {
        setVisible(false);
        if (mClosed)
            mClosed();
    }

private:
    std::function<void()>& mClosed;
};

PreferencesController::PreferencesController(platform::UserDefaults& defaults, SoftwareUpdater& updater,
                                             FolderChooserSeam& chooser)
    : mDefaults(defaults), mUpdater(updater), mChooser(chooser)
{
}

// Defined here because deleting a `Window` through `unique_ptr` needs the complete class, which
// the header only declares.
PreferencesController::~PreferencesController() = default;

void PreferencesController::open()
{
    if (mWindow == nullptr) {
        mWindow = std::make_unique<Window>(onClosed);
        auto tabs = std::make_unique<juce::TabbedComponent>(juce::TabbedButtonBar::TabsAtTop);
        tabs->setComponentID("tabs");
        // The last argument, `true`, hands the pane to the tabs, which delete it. `generalPane`
        // and `networkingPane` rely on this order of adding.
        tabs->addTab(PrefGeneralViewController::toolbarItemLabel, paneColour,
                     new PrefGeneralViewController(mDefaults, mUpdater), true);
        tabs->addTab(PrefNetworkingViewController::toolbarItemLabel, paneColour,
                     new PrefNetworkingViewController(mDefaults, mChooser), true);
        // The tab bar's depth is added so that the bar doesn't cut into the panes' height.
        tabs->setSize(paneWidth, 470 + tabs->getTabBarDepth());
        // `mTabs` is a plain pointer for lookups; from the next line on the window owns the tabs
        // and sizes itself to them.
        mTabs = tabs.get();
        mWindow->setContentOwned(tabs.release(), true);
        mWindow->centreWithSize(mWindow->getWidth(), mWindow->getHeight());
    }
    // Skipped when the window is already visible: a further `open` just brings it forward.
    if (!mWindow->isVisible() && beforeShowing)
        beforeShowing(*mWindow);
    mWindow->setVisible(true);
    mWindow->toFront(true);
    // Asks the window system for the raise as well. The peer's handle is an X11 window id carried
    // in a pointer, hence the casts.
    if (auto* peer = mWindow->getPeer())
        platform::WindowState::raise(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())));
}

juce::DocumentWindow* PreferencesController::getWindow() const
{
    return mWindow.get();
}

// Null before the first `open`; index 0 is the first tab added.
PrefGeneralViewController* PreferencesController::generalPane() const
{
    return mTabs != nullptr ? dynamic_cast<PrefGeneralViewController*>(mTabs->getTabContentComponent(0)) : nullptr;
}

PrefNetworkingViewController* PreferencesController::networkingPane() const
{
    return mTabs != nullptr ? dynamic_cast<PrefNetworkingViewController*>(mTabs->getTabContentComponent(1)) : nullptr;
}
