#pragma once
// What the window tests do to the X server as another client would: a real
// pointer click, asking whether a window manager runs, steering the server's
// own screen saver. Kept apart because Xlib's macros clash with GoogleTest.
#include <string>
#include <vector>

namespace x11_test {

// JUCE installs its lenient X error handler only inside a JUCEApplication;
// without one Xlib ends the process on the first error of any connection.
void tolerateXErrors();
// Moves the pointer to the screen position and clicks the first button.
bool click(int x, int y);
// Moves the pointer to the screen position.
bool movePointer(int x, int y);
// Presses and releases the key of an X keysym name ("q", "Return",
// "Escape"), with Control held when asked; to the window that has the focus.
// The server has sent the events on when it returns.
bool typeKey(const char* keysymName, bool control = false);
// The window's parent (a tray host or window manager takes a window into
// its own), and the root window; 0 when there is no such window.
unsigned long parentWindow(unsigned long window);
unsigned long rootWindow();
// Where the window is on the screen, and its size (x, y, width, height); all
// zero when there is no such window.
struct WindowArea {
    int x = 0, y = 0, width = 0, height = 0;
};
WindowArea windowArea(unsigned long window);
// True once the window and all its ancestors are mapped.
bool windowViewable(unsigned long window);
// True once a window manager has announced itself on the root window and
// manages windows mapped from then on. Poll it: it maps a probe window.
bool windowManagerRunning();
// The height of the window manager's frame above the window (its title bar).
int frameTop(unsigned long window);
// The windows a window manager manages, from its _NET_CLIENT_LIST (shown
// and minimised ones; never the withdrawn).
std::vector<unsigned long> managedWindows();
// The window's title as a window manager shows it (_NET_WM_NAME, else WM_NAME).
std::string windowTitle(unsigned long window);
// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW); the server has handed the request on when it returns.
bool closeWindow(unsigned long window);
// A round trip on JUCE's own X connection, as JUCE's pointer and focus
// queries make: events the server sent JUCE before the reply move into
// Xlib's queue, off the socket JUCE's reader waits on.
void roundTripOnJuceConnection();
// Whether events wait in Xlib's queue of JUCE's connection, not yet handed
// to JUCE's windows.
bool juceEventsWaiting();
// Where the window's top-level ancestor (its frame under a window manager)
// is in the stacking order: higher is above; -1 without such a window.
int stackingPosition(unsigned long window);
// Lets the server's screen saver start after `seconds` of idleness (0: never).
void setScreenSaverTimeout(int seconds);
// True while the server's screen saver is on.
bool screenSaverOn();

} // namespace x11_test
