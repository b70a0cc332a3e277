#include "platform/x11gl/SystemTray.h"

#include "platform/x11gl/X11Display.h"

#include <X11/Xutil.h>

#include <string>

namespace platform {

bool systemTrayAvailable()
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr)
        return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

bool requestTrayIconSize(unsigned long window, int width, int height, bool resize)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return false;
    x11::ErrorTrap trap(x);
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return false;
    hints->flags = PMinSize | PBaseSize;
    hints->min_width = hints->base_width = width;
    hints->min_height = hints->base_height = height;
    XSetWMNormalHints(x, static_cast<Window>(window), hints);
    XFree(hints);
    if (resize)
        XResizeWindow(x, static_cast<Window>(window), static_cast<unsigned>(width), static_cast<unsigned>(height));
    return !trap.failed();
}

bool remapTrayIcon(unsigned long window)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return false;
    x11::ErrorTrap trap(x);
    const Atom info = XInternAtom(x, "_XEMBED_INFO", False);
    for (const long flags : {0L, 1L}) {
        const long data[2] = {0, flags};
        XChangeProperty(x, static_cast<Window>(window), info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data), 2);
        XSync(x, False);
    }
    return !trap.failed();
}

int trayIconWidth(unsigned long window)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return 0;
    x11::ErrorTrap trap(x);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, static_cast<Window>(window), &attributes) || trap.failed())
        return 0;
    return attributes.width;
}

} // namespace platform
