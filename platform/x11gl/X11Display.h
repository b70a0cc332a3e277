#pragma once
// Private to platform/x11gl: the layer's own X connection and a trap for X
// errors. The connection is opened on first use and kept for the life of the
// process; it is used only on the message thread.
#include <X11/Xlib.h>

namespace platform::x11 {

// The display named by $DISPLAY, or nullptr when there is none.
Display* sharedDisplay();

// Turns X errors raised while it lives into a flag. Xlib's default handler
// ends the process, and a window id handed in from outside may be stale.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process every request so far; true when one failed.
    bool failed();

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
};

} // namespace platform::x11
