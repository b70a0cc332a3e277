#pragma once
// A JUCE component whose area shows an OpenGL 3.2 core context: a child X
// window of the component's peer (platform::GlChildWindow) kept over the
// component's area as it moves, resizes, hides and shows. The context is made
// when the component first shows on the desktop and goes when the component
// is deleted or its peer goes (a new peer gets a new context). JUCE says
// nothing when a window leaves the desktop, so that is noticed at the next
// hasContext, makeCurrent or swapBuffers. Change the
// window's border and states through platform::WindowState, which keeps the
// peer, and so the context.
//
// onContextCreated runs right after a context was made and onContextClosing
// right before one goes, both with it current (onContextClosing possibly
// without its window: draw nothing there, only release GL objects). When even
// that cannot be made current, onContextLost runs instead, with no context of
// ours current: GL objects made on it must be abandoned, not deleted (see
// renderer/ContextLifetime.h). When no context can be made the console says
// why and the component shows its own painting.
// Message thread only.
#include "platform/x11gl/GlChildWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class GlChildWindowComponent : public juce::Component {
public:
    GlChildWindowComponent();
    ~GlChildWindowComponent() override;

    std::function<void()> onContextCreated;
    std::function<void()> onContextClosing;
    std::function<void()> onContextLost;

    bool hasContext();
    // False when there is no context.
    bool makeCurrent();
    // The context current without its window (which may be gone), for
    // releasing GL objects; never makes a new context. False when there is
    // no context or it cannot be made current.
    bool makeCurrentWithoutWindow();
    void swapBuffers();
    // 1 ties presentation to the display refresh; kept for later contexts.
    void setSwapInterval(int interval);
    // The drawable's size in physical pixels (the component's size times the
    // display scale); empty without a context.
    juce::Rectangle<int> getDrawableBounds() const { return mDrawable; }

protected:
    // Runs onContextClosing and lets the context go; a subclass calls it from
    // its destructor so that the handler still finds the subclass's members.
    void closeContext();

private:
    class Watcher;
    void peerChanged();
    // Catches up with a peer that went without notice.
    void followPeer();
    void placeWindow();
    juce::Rectangle<int> drawableArea() const;

    std::unique_ptr<Watcher> mWatcher;
    std::unique_ptr<platform::GlChildWindow> mWindow;
    juce::ComponentPeer* mPeer = nullptr;
    juce::Rectangle<int> mDrawable;
    int mSwapInterval = 1;
};
