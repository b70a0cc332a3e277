/*
 * Loads one output window and keeps it for the controller's lifetime; closing only hides it. The
 * first showWindow creates the window, shows it and then attaches the handlers, setting observers
 * and mouse listener, which therefore run with mWindow set. Link changes come in through the
 * bindings observer and end in the title, while mouse events drive a single timer that hides the
 * cursor.
 */
#include "Lumaweave/MainWindowController.h"

#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "platform/x11gl/WindowState.h"

namespace {
// Long enough not to flicker while the user reaches for the mouse.
constexpr int hideCursorMilliseconds = 3141;
} // namespace

MainWindowController::MainWindowController(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge,
                                           ApplicationStateBindings& bindings, AnalyticsManager& analytics)
    : mDefaults(defaults), mBridge(bridge), mBindings(bindings), mAnalytics(analytics)
{
}

// The observers and the mouse listener hold this object, so they are detached first, while the
// window still exists; mWindow itself goes afterwards with the members. An mBindingsObserver of 0
// means the window was never loaded.
MainWindowController::~MainWindowController()
{
    stopTimer();
    for (const auto id : mObservers)
        mDefaults.removeObserver(id);
    if (mBindingsObserver != 0)
        mBindings.removeObserver(mBindingsObserver);
    if (mWindow != nullptr)
        mWindow->getView().removeMouseListener(this);
}

void MainWindowController::showWindow()
{
    // Noted before the window is made, so windowDidLoad runs once and a later showWindow adds no
    // second set of observers.
    const bool loading = mWindow == nullptr;
    if (loading)
        mWindow = std::make_unique<LumaweaveWindow>(mDefaults, mBridge, mAnalytics);
    mWindow->setVisible(true);
    mWindow->toFront(true);
    // The window manager reads state requests of shown windows only.
    if (loading)
        windowDidLoad();
    mWindow->getView().grabKeyboardFocus();
}

void MainWindowController::windowDidLoad()
{
    mWindow->onCloseRequest = [this] { windowShouldClose(); };
    mWindow->onKey = [this](const juce::KeyPress& key) { return onKey ? onKey(key) : false; };
    mBindingsObserver = mBindings.addObserver([this](const juce::String& property) {
        if (property == "connected")
            setConnected(mBindings.getConnected());
    });
    // The setting is the inverse of the argument: "windowBorder" true gives setBorderless(false).
    mObservers.push_back(mDefaults.addObserver(
        "windowBorder", [this](const juce::String&) { setBorderless(!mDefaults.boolValue("windowBorder")); },
        platform::UserDefaults::Delivery::atOnceAndOnChange));
    mObservers.push_back(mDefaults.addObserver(
        "alwaysOnTop", [this](const juce::String&) { setAlwaysOnTop(mDefaults.boolValue("alwaysOnTop")); },
        platform::UserDefaults::Delivery::atOnceAndOnChange));
    mWindow->getView().addMouseListener(this, false);
    updateTitle();
}

void MainWindowController::windowShouldClose()
{
    if (mWindow == nullptr || !mBindings.applicationAndWindowShouldClose())
        return;
    stopCursorTimer();
    // Hidden before the callback, so isWindowVisible is already false when onWindowClosed runs.
    mWindow->setVisible(false);
    if (onWindowClosed)
        onWindowClosed();
}

// Works before the window is loaded too: the text waits in connectionState until windowDidLoad
// sets the title. With networking on, no link and an empty address, the title reads "Lumaweave -
// Not Connected to invalid address".
void MainWindowController::setConnected(bool connected)
{
    connectionState = connected ? "Connected" : "Not Connected";
    if (mDefaults.boolValue("networkingEnabled")) {
        const auto address = mDefaults.stringValue("networkAddress");
        connectionState << " to " << (address.isNotEmpty() ? address : juce::String("invalid address"));
    }
    updateTitle();
}

void MainWindowController::setBorderless(bool borderless)
{
    mBorderless = borderless;
    platform::WindowState::setDecorated(mWindow->nativeWindow(), !borderless);
    if (!borderless)
        updateTitle();
}

void MainWindowController::setAlwaysOnTop(bool onTop)
{
    mAlwaysOnTop = onTop;
    platform::WindowState::setAlwaysOnTop(mWindow->nativeWindow(), onTop);
}

void MainWindowController::updateTitle()
{
    if (mWindow != nullptr)
        mWindow->setName("Lumaweave - " + connectionState);
}

// Each move restarts the countdown: moves at 0 and 3000 ms hide the cursor at about 6141 ms.
void MainWindowController::mouseMove(const juce::MouseEvent&)
{
    stopCursorTimer();
    mWindow->getView().setMouseCursor(juce::MouseCursor::NormalCursor);
    startTimer(hideCursorMilliseconds);
}

void MainWindowController::mouseExit(const juce::MouseEvent&)
{
    stopCursorTimer();
}

void MainWindowController::timerCallback()
{
    // A JUCE timer repeats until stopped; this makes it fire once per pause.
    stopTimer();
    if (mWindow != nullptr)
        mWindow->getView().setMouseCursor(juce::MouseCursor::NoCursor);
}

void MainWindowController::stopCursorTimer()
{
    stopTimer();
}
