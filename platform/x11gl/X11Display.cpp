#include "platform/x11gl/X11Display.h"

namespace platform::x11 {

namespace {
int trappedError = 0;

int recordError(Display*, XErrorEvent* event)
{
    trappedError = event->error_code;
    return 0;
}
} // namespace

Display* sharedDisplay()
{
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

ErrorTrap::ErrorTrap(Display* d) : display(d)
{
    // Errors of earlier requests belong to whoever made them, not to this trap.
    XSync(display, False);
    trappedError = 0;
    previous = XSetErrorHandler(recordError);
}

ErrorTrap::~ErrorTrap()
{
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool ErrorTrap::failed()
{
    XSync(display, False);
    return trappedError != 0;
}

} // namespace platform::x11
