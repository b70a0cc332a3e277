#include "Lumaweave/LumaweaveWindow.h"

#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "Lumaweave/WindowFrame.h"
#include "platform/x11gl/WindowState.h"

namespace {
const char* const frameKey = "mainWindow Frame";
}

LumaweaveWindow::LumaweaveWindow(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge,
                                 AnalyticsManager& analytics)
    : juce::DocumentWindow("Lumaweave", juce::Colours::black, juce::DocumentWindow::allButtons, false),
      mDefaults(defaults)
{
    usesOpenGLView = true;
    analytics.registerRenderer("OpenGL");

    // Styled before it goes on the desktop: on X11 a style change on the
    // desktop makes a new peer and maps it while the window counts as hidden.
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    addToDesktop();
    auto view = std::make_unique<LumaweaveOpenGLView>(defaults, bridge);
    mView = view.get();
    setContentOwned(view.release(), false);
    // Without a display there is no screen to centre on (nor to show on).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) {
        setSize(1280, 720);
    } else {
        centreWithSize(1280, 720);
        // The stored frame comes from a file: fitted to the screens first.
        juce::Rectangle<int> screens;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            screens = screens.getUnion(display.userArea);
        const auto stored = fitWindowFrame(mDefaults.stringValue(frameKey), screens);
        if (stored.isNotEmpty())
            restoreWindowStateFromString(stored);
    }
    mFrameRestored = true;
}

LumaweaveWindow::~LumaweaveWindow() = default;

unsigned long LumaweaveWindow::nativeWindow() const
{
    auto* peer = getPeer();
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : 0;
}

void LumaweaveWindow::closeButtonPressed()
{
    if (onCloseRequest)
        onCloseRequest();
}

bool LumaweaveWindow::keyPressed(const juce::KeyPress& key)
{
    return onKey ? onKey(key) : false;
}

void LumaweaveWindow::moved()
{
    juce::DocumentWindow::moved();
    saveFrame();
}

void LumaweaveWindow::resized()
{
    juce::DocumentWindow::resized();
    saveFrame();
}

void LumaweaveWindow::saveFrame()
{
    if (mFrameRestored && isOnDesktop() && !platform::WindowState::isFullScreen(nativeWindow()))
        mDefaults.set(frameKey, getWindowStateAsString());
}
