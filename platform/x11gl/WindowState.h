#pragma once
// Window states that JUCE cannot switch in place, asked of the window manager
// with _NET_WM_STATE client messages (EWMH), and the window border through the
// Motif hints that JUCE itself sets when it creates a window (changing JUCE's
// title-bar flags would make a new peer window and lose what is drawn in it). `window` is the X window id of a
// top-level JUCE peer (its native handle), and it must be shown: the window
// manager reads requests only for mapped windows. Each call returns false
// when there is no display or the window does not exist; whether the window
// manager honours the request shows later in hasState. Message thread only.
namespace platform::WindowState {

bool setAlwaysOnTop(unsigned long window, bool on);
bool setFullScreen(unsigned long window, bool on);
// With the window manager's title bar and frame, or none.
bool setDecorated(unsigned long window, bool decorated);
// Above the other windows. JUCE only asks a window manager for that; without
// one a window shown later than another stays below it.
bool raise(unsigned long window);

// Makes `window` a dialog of `owner` (WM_TRANSIENT_FOR): a window manager
// keeps it above its owner, in the owner's layer when that is higher (a panel
// kept above the others); 0 as the owner makes it a window of its own again.
// Read when the window is next shown, so set it while the window is hidden.
bool setTransientFor(unsigned long window, unsigned long owner);

// The window manager's record of the state; false without a window manager.
bool isAlwaysOnTop(unsigned long window);
bool isFullScreen(unsigned long window);

} // namespace platform::WindowState
