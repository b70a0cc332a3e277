/*
 * Suspends the screen saver through the X connection for the object's lifetime. The constructor
 * sets `active` only after the extension and its version have passed, and the destructor uses that
 * flag to undo just a suspension it made.
 */
#include "platform/x11gl/DisplaySleepBlocker.h"

#include "platform/x11gl/X11Display.h"

#include <X11/extensions/scrnsaver.h>

namespace platform {

DisplaySleepBlocker::DisplaySleepBlocker()
{
    Display* x = x11::sharedDisplay();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (x == nullptr || !XScreenSaverQueryExtension(x, &eventBase, &errorBase) ||
        !XScreenSaverQueryVersion(x, &major, &minor))
        return;
    // Suspending came with version 1.1 of the extension.
    if (major < 1 || (major == 1 && minor < 1))
        return;
    XScreenSaverSuspend(x, True);
    XFlush(x);
    active = true;
}

DisplaySleepBlocker::~DisplaySleepBlocker()
{
    if (!active)
        return;
    Display* x = x11::sharedDisplay();
    XScreenSaverSuspend(x, False);
    XFlush(x);
}

} // namespace platform
