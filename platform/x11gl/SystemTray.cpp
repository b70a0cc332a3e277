/*
 * Deals with tray icons from the client's side of the X protocol: it finds the tray host, prepares
 * an icon's window for docking and measures what the host shows of it. Functions given a window
 * return false or 0 at once for a null display or window id 0, and otherwise run under an error
 * trap, because the window may vanish at any moment. Around docking, keepTrayIconFromWindowManager
 * belongs before the first map, and TrayDockingGrab spans the dock request and the size hints.
 */
#include "platform/x11gl/SystemTray.h"

#include "platform/x11gl/X11Display.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <string>

namespace platform {

namespace {
// Hosts nest an icon a few windows deep; a deeper chain is not a tray's.
constexpr int maximumNesting = 16;
} // namespace

bool systemTrayAvailable()
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr)
        return false;
    // The selection name carries the screen number: on screen 0 it is _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

bool keepTrayIconFromWindowManager(unsigned long window)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return false;
    x11::ErrorTrap trap(x);
    XSetWindowAttributes attributes{};
    // Window managers leave override-redirect windows alone, and the flag is looked at when a
    // window is mapped.
    attributes.override_redirect = True;
    XChangeWindowAttributes(x, static_cast<Window>(window), CWOverrideRedirect, &attributes);
    return !trap.failed();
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
    // Minimum and base size are both set, to the same values. The new record replaces the earlier
    // hints whole.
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
    // Writes flag 0 (hidden), then 1 (mapped). The sync after each write makes the server process
    // it before the next, so the host gets two separate property changes.
    for (const long flags : {0L, 1L}) {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits. The first
        // element is the protocol version.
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
    // The span of the icon that each window around it leaves visible, in that
    // window's coordinates, up to the host's top-level window.
    int left = attributes.x;
    int right = attributes.x + attributes.width;
    auto current = static_cast<Window>(window);
    // Climbs one parent per round. Finding the root in the first round means nothing holds the
    // icon, hence 0.
    for (int depth = 0; depth < maximumNesting; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, current, &root, &parent, &children, &count))
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == None)
            return depth == 0 ? 0 : std::max(0, right - left);
        XWindowAttributes around;
        if (!XGetWindowAttributes(x, parent, &around) || trap.failed())
            return 0;
        // Cuts the span to the parent, then shifts it into the coordinates of the parent's own
        // parent. An icon at 0, 48 wide, in a window 22 wide at x = 5 gives left 0 + 5 = 5 and
        // right 22 + 5 = 27, so 22 remain visible.
        left = std::max(left, 0) + around.x;
        right = std::min(right, around.width) + around.x;
        current = parent;
    }
    return std::max(0, right - left);
}

TrayDockingGrab::TrayDockingGrab()
{
    if (Display* x = x11::sharedDisplay())
        XGrabServer(x);
}

TrayDockingGrab::~TrayDockingGrab()
{
    if (Display* x = x11::sharedDisplay()) {
        XUngrabServer(x);
        // Without the flush the release could stay in Xlib's buffer and other clients would remain
        // blocked.
        XFlush(x);
    }
}

} // namespace platform
