/*
 * Plays the embedder's side of the system tray protocol on a polling thread. start() opens the
 * connection, claims the tray selection for a fresh panel window and only then starts run(), which
 * answers each dock request by moving the icon into the panel. The connection passes from start()
 * to the thread and back to stop() after the join, so no two threads use it at once. `running` is
 * the signal that ends the loop.
 */
#include "tests/support/TestTrayHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>

namespace testing_support {

namespace {
constexpr long requestDock = 0;
constexpr long embeddedNotify = 0;
constexpr int panelHeight = 32;
} // namespace

bool TestTrayHost::start(int panelX, int panelY)
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    const Atom selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    // Taking the selection from an owner would push out a real tray, so the start is refused
    // instead.
    if (XGetSelectionOwner(d, selection) != None) {
        XCloseDisplay(d);
        return false;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303030;
    // Keeps a window manager from framing or moving the panel, so it stays at the position the
    // caller gave.
    attributes.override_redirect = True;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), panelX, panelY, 400, panelHeight, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(d, w);
    XSetSelectionOwner(d, selection, w, CurrentTime);
    // Once this returns the server has handled the requests above, so a client looking for a tray
    // finds this one.
    XSync(d, False);
    display = d;
    panel = w;
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void TestTrayHost::stop()
{
    // The exchange lets one call do the work: a second stop(), or the destructor after a stop() or
    // without a start(), returns here.
    if (!running.exchange(false))
        return;
    // The thread uses the connection until its loop ends, so it must be joined before the
    // connection is closed.
    thread.join();
    // Closing the connection hands the icons back to the root window (they
    // are in the save-set) and gives up the selection.
    XCloseDisplay(static_cast<Display*>(display));
    display = nullptr;
}

void TestTrayHost::run()
{
    auto* d = static_cast<Display*>(display);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    int nextX = 0;
    // XPending() does not block as XNextEvent() would on an empty queue, so a cleared `running` is
    // noticed after a short sleep at most.
    while (running) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                event.xclient.data.l[1] != requestDock)
                continue;
            const auto icon = static_cast<Window>(event.xclient.data.l[2]);
            XSizeHints hints{};
            long supplied = 0;
            int width = 22, height = 22;
            if (XGetWMNormalHints(d, icon, &hints, &supplied) && (hints.flags & PMinSize) != 0) {
                width = hints.min_width;
                height = hints.min_height;
            }
            XAddToSaveSet(d, icon);
            // Centred vertically: an icon 22 high in the panel of 32 sits at y = 5.
            XReparentWindow(d, icon, static_cast<Window>(panel), nextX, (panelHeight - height) / 2);
            XResizeWindow(d, icon, static_cast<unsigned>(width), static_cast<unsigned>(height));
            XMapRaised(d, icon);
            // As XEMBED asks of an embedder: the icon learns whose child it is
            // now, and places itself in that window's coordinates.
            XEvent notify{};
            notify.xclient.type = ClientMessage;
            notify.xclient.window = icon;
            notify.xclient.message_type = xembed;
            notify.xclient.format = 32;
            notify.xclient.data.l[0] = CurrentTime;
            notify.xclient.data.l[1] = embeddedNotify;
            notify.xclient.data.l[3] = static_cast<long>(panel);
            XSendEvent(d, icon, False, NoEventMask, &notify);
            XSync(d, False);
            // A gap of 2 between icons: with widths of 22 they start at 0, 24 and 48. The position
            // only grows, so a departed icon's place is not reused.
            nextX += width + 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace testing_support
