#pragma once
// An OpenGL 3.2 core context that draws into a child X window of a given
// parent window (the native handle of a JUCE window's peer). The child window
// selects no input events, so mouse and key events go on to the parent as if
// the child were not there. Frames are presented with swapBuffers.
//
// Everything here runs on the message thread: the context is made current
// there and stays current there. The owner calls setBounds whenever the area
// it covers in the parent changes. Throws std::runtime_error when there is no
// X display, the parent window does not exist, or no RGB888 window config or
// 3.2 core context can be had.
#include <memory>

namespace platform {

class GlChildWindow {
public:
    // `parentWindow` is an X window id; the child covers (0, 0, width, height)
    // of it. Give the size the first frame needs: Mesa reads a new window
    // size only after a swap, so a size set before the first frame would be
    // seen one frame late.
    GlChildWindow(unsigned long parentWindow, int width, int height);
    ~GlChildWindow();
    GlChildWindow(const GlChildWindow&) = delete;
    GlChildWindow& operator=(const GlChildWindow&) = delete;

    void makeCurrent();
    // Makes the context current without its window, which may be gone
    // already (a parent window takes its children with it): for releasing GL
    // objects before the context goes. False when even that fails.
    bool makeCurrentWithoutWindow();
    // Sizes below 1 x 1 are raised to 1 x 1: X refuses empty windows.
    void setBounds(int x, int y, int width, int height);
    // A hidden child window lets the parent's own drawing show.
    void setVisible(bool visible);
    // 1 ties presentation to the display refresh, 0 does not wait.
    void setSwapInterval(int interval);
    void swapBuffers();

    unsigned long windowId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform
