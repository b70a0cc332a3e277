/*
 * Builds the control panel: a column of sections inside a window sized to fit them. A height
 * change travels from a section to the view, which lays out the column again, and on to the
 * controller, which resizes the window. A notification brings up the window when it is hidden.
 * While it is visible, a timer keeps it above other windows for as long as the application is the
 * active one.
 */
#include "Lumaweave/ControlPanelWindowController.h"

#include "Lumaweave/NotificationCenter.h"
#include "Lumaweave/PanelGeometry.h"
#include "platform/x11gl/WindowState.h"

namespace {
constexpr int menuBarHeight = 24;
// How often the panel looks whether the application is still the active one.
constexpr int activeCheckMilliseconds = 500;

// Gives 0 when the component is not on the desktop and so has no native window.
unsigned long nativeWindowOf(juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : 0;
}
} // namespace

ControlPanelViewController::ControlPanelViewController(platform::UserDefaults& defaults,
                                                       ApplicationStateBindings& bindings)
    : settingsItem(defaults), renderingItem(defaults), frameRateItem(defaults, bindings), consoleItem(defaults),
      mDefaults(defaults)
{
    setComponentID("controlPanel");
    addStackItemContainer(settingsItem, "outputWindowSettings");
    addStackItemContainer(renderingItem, "renderSettings");
    addStackItemContainer(frameRateItem, "performanceSettings");
    addStackItemContainer(consoleItem, "console");
}

void ControlPanelViewController::addStackItemContainer(StackItemContainer& section, const juce::String& identifier)
{
    section.setItemIdentifier(identifier);
    section.setComponentID(identifier);
    // The section joins the column before it is opened or closed below, so a height change
    // reported from there already counts it.
    stack.push_back(&section);
    addAndMakeVisible(section);
    section.onHeightChanged = [this] {
        resized();
        // Still empty while the constructor adds the sections, since the controller sets it only
        // afterwards.
        if (onHeightChanged)
            onHeightChanged();
    };
    // The console opens on each launch, whatever its stored state; the others follow theirs.
    if (identifier == "console" || mDefaults.boolValue(StackItemContainer::openStateKey(identifier)))
        section.showWithAnimation(false);
    else
        section.hideWithAnimation(false);
}

// Each section adds its height and a 1 pixel gap: heights of 30, 30, 30 and 300 give 394. resized
// must step by the same amounts, or the last section would not fit the window.
int ControlPanelViewController::getWantedHeight() const
{
    int height = 0;
    for (const auto* section : stack)
        height += section->getWantedHeight() + 1;
    return height;
}

void ControlPanelViewController::resized()
{
    int y = 0;
    for (auto* section : stack) {
        section->setBounds(0, y, getWidth(), section->getWantedHeight());
        y += section->getWantedHeight() + 1;
    }
}

class ControlPanelWindowController::Window : public juce::DocumentWindow {
public:
    // Styled before it goes on the desktop: on X11 a style change on the
    // desktop makes a new peer and maps it while the window counts as hidden.
    explicit Window(std::function<void()>& closed)
        : juce::DocumentWindow("Control Panel", juce::Colour(0xff111111), juce::DocumentWindow::closeButton, false),
          mClosed(closed)
    {
        setUsingNativeTitleBar(true);
        setResizable(false, false);
        addToDesktop();
    }
    void closeButtonPressed() override
    {
        // Closing only hides the window; it and its sections stay alive to be shown again.
        setVisible(false);
        if (mClosed)
            mClosed();
    }
    // A click on the background ends any editing in the fields.
    void mouseDown(const juce::MouseEvent& e) override
    {
        // The parent test leaves the keyboard focus alone when it belongs to a component outside
        // this window.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
            focused->giveAwayKeyboardFocus();
        mDragger.startDraggingComponent(this, e);
    }
    void mouseDrag(const juce::MouseEvent& e) override { mDragger.dragComponent(this, e, nullptr); }

private:
    // A reference to the controller's onClosed, so a handler assigned after construction is the
    // one called.
    std::function<void()>& mClosed;
    juce::ComponentDragger mDragger;
};

ControlPanelWindowController::ControlPanelWindowController(platform::UserDefaults& defaults,
                                                           ApplicationStateBindings& bindings,
                                                           juce::MenuBarModel* menu)
    : mWindow(std::make_unique<Window>(onClosed))
{
    auto view = std::make_unique<ControlPanelViewController>(defaults, bindings);
    // The window takes ownership of the view below, so this plain pointer is valid only while the
    // window lives.
    mView = view.get();
    mView->onHeightChanged = [this] { fitWindowToContent(); };
    if (menu != nullptr)
        mWindow->setMenuBar(menu, menuBarHeight);
    mWindow->setContentOwned(view.release(), false);
    // Height changes during the view's construction had no one to report to, and the content was
    // set without resizing the window, so the first fit is made here.
    fitWindowToContent();
    mTooltips = std::make_unique<juce::TooltipWindow>(mWindow.get());
    mObserver = NotificationCenter::defaultCenter().addObserver(controlWindowShouldBecomeVisible,
                                                                [this] { handleControlWindowShouldBecomeVisible(); });
}

ControlPanelWindowController::~ControlPanelWindowController()
{
    // The notification callback captures this controller and must go before the window it shows.
    NotificationCenter::defaultCenter().removeObserver(mObserver);
    stopTimer();
    mWindow->setMenuBar(nullptr);
}

juce::DocumentWindow& ControlPanelWindowController::getWindow()
{
    return *mWindow;
}

bool ControlPanelWindowController::isWindowVisible() const
{
    return mWindow->isVisible();
}

void ControlPanelWindowController::fitWindowToContent()
{
    mWindow->setContentComponentSize(ControlPanelViewController::width, mView->getWantedHeight());
}

void ControlPanelWindowController::showWindow()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto pointer = juce::Desktop::getMousePosition();
    mWindow->setVisible(true);
    platform::WindowState::raise(nativeWindowOf(*mWindow));
    if (const auto* display = displays.getDisplayForPoint(pointer)) {
        // The difference of the two corners is a point holding the width and height.
        const auto size = mWindow->getBounds().getBottomRight() - mWindow->getBounds().getPosition();
        mWindow->setTopLeftPosition(PanelGeometry::placeAtPointer(pointer, size, display->totalArea));
    }
    mView->settingsItem.mainWindowPropertiesDidChange();
    // Forgetting the earlier state makes the direct timerCallback call ask for the top position
    // again if the application is active, without waiting 500 ms for the first tick.
    mAbove = false;
    startTimer(activeCheckMilliseconds);
    timerCallback();
}

void ControlPanelWindowController::handleControlWindowShouldBecomeVisible()
{
    // A panel already on screen stays where the user put it instead of jumping to the pointer.
    if (mWindow->isVisible())
        return;
    showWindow();
    mWindow->toFront(true);
}

void ControlPanelWindowController::timerCallback()
{
    // Hiding the window does not stop the timer itself; the next tick does, and showWindow starts
    // it again.
    if (!mWindow->isVisible()) {
        stopTimer();
        return;
    }
    const bool active = juce::Process::isForegroundProcess();
    // mAbove changes only when the request succeeds, so a failed one is tried again on the next
    // tick. An unchanged state sends no request.
    if (active != mAbove && platform::WindowState::setAlwaysOnTop(nativeWindowOf(*mWindow), active))
        mAbove = active;
}
