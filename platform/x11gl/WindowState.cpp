/*
 * Changes and reads how the window manager treats a window: kept above, full screen, framed, tied
 * to an owner, or raised. Above and full screen are asked for by a message to the root window and
 * read back from a property on the window itself, so a setter's true means the request raised no X
 * error, not that the state has changed yet. Decoration and ownership are written directly as
 * window properties. Each path runs under an error trap and gives false for a window that does not
 * exist.
 */
#include "platform/x11gl/WindowState.h"

#include "platform/x11gl/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::WindowState {

namespace {
constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
constexpr long sourceIsApplication = 1;

// Serves both state setters, which differ only in the state's name. Adding or removing explicitly,
// rather than toggling, makes a repeated call harmless.
bool request(unsigned long window, const char* stateName, bool on)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr)
        return false;
    x11::ErrorTrap trap(x);
    // The attributes supply the root of the window's own screen, where the message must go, and
    // the query fails early if the window is gone.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, static_cast<Window>(window), &attributes) || trap.failed())
        return false;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    // The fields are the action, the state to change, a second state (0 for none) and the kind of
    // sender.
    event.xclient.data.l[0] = on ? netWmStateAdd : netWmStateRemove;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, stateName, False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = sourceIsApplication;
    // The event names the window but is sent to the root, with the masks under which a window
    // manager listens there. Sent to the window itself, it would not reach the manager.
    XSendEvent(x, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return !trap.failed();
}

// The Motif hints record: flags, functions, decorations, input mode, status.
constexpr int motifFields = 5;
// Marks the decorations field as valid; without this bit a window manager ignores that field.
constexpr long motifDecorationsValid = 2;
constexpr long motifDecorateAll = 1;

// Reads the present hints, changes only the decoration parts and writes the record back, so the
// other fields survive.
bool decorate(unsigned long window, bool decorated)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr)
        return false;
    x11::ErrorTrap trap(x);
    const Atom hints = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    // Starts at zero, so a window without the property, or with a shorter one, gets zeros in the
    // fields not read. Xlib returns format 32 items as longs, which is why the record is made of
    // long.
    long record[motifFields] = {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The functions JUCE allowed (move, close, resize) are kept.
    if (XGetWindowProperty(x, static_cast<Window>(window), hints, 0, motifFields, False, hints, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && format == 32)
        for (unsigned long i = 0; i < count && i < motifFields; ++i)
            record[i] = reinterpret_cast<const long*>(data)[i];
    // Xlib allocated the data, so it is freed before any return, including the one for a trapped
    // error.
    if (data != nullptr)
        XFree(data);
    if (trap.failed())
        return false;
    // Taking the frame away needs no change of type: the Motif hint below is enough, so the window
    // type is written only here.
    if (decorated) {
        // JUCE marks its borderless windows with a window type that forbids any
        // frame, whatever the Motif hints say.
        const Atom normal = XInternAtom(x, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        XChangeProperty(x, static_cast<Window>(window), XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&normal), 1);
    }
    // The bit is added to the flags already there: flags of 1, meaning that the functions field is
    // valid, become 1 | 2 = 3, and the functions still count.
    record[0] |= motifDecorationsValid;
    record[2] = decorated ? motifDecorateAll : 0;
    XChangeProperty(x, static_cast<Window>(window), hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(record), motifFields);
    return !trap.failed();
}

// Looks for the state's atom in the list kept on the window. A missing property, another type or
// an error gives false, the same answer as a state that is off.
bool hasState(unsigned long window, const char* stateName)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr)
        return false;
    x11::ErrorTrap trap(x);
    const Atom wanted = XInternAtom(x, stateName, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 64 atoms are read. Asking for type XA_ATOM returns
    // no items if the property has another type.
    const int status = XGetWindowProperty(x, static_cast<Window>(window), XInternAtom(x, "_NET_WM_STATE", False),
                                          0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data);
    bool found = false;
    if (status == Success && !trap.failed() && data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    if (data != nullptr)
        XFree(data);
    return found;
}
} // namespace

bool setAlwaysOnTop(unsigned long window, bool on)
{
    return request(window, "_NET_WM_STATE_ABOVE", on);
}

bool setFullScreen(unsigned long window, bool on)
{
    return request(window, "_NET_WM_STATE_FULLSCREEN", on);
}

bool setDecorated(unsigned long window, bool decorated)
{
    return decorate(window, decorated);
}

bool isAlwaysOnTop(unsigned long window)
{
    return hasState(window, "_NET_WM_STATE_ABOVE");
}

bool isFullScreen(unsigned long window)
{
    return hasState(window, "_NET_WM_STATE_FULLSCREEN");
}

// Names `owner` as the window this one belongs to, which window managers use to keep a dialog
// above it. An owner of 0 deletes the hint, and deleting one that is not there is no error.
bool setTransientFor(unsigned long window, unsigned long owner)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return false;
    x11::ErrorTrap trap(x);
    if (owner != 0)
        XSetTransientForHint(x, static_cast<Window>(window), static_cast<Window>(owner));
    else
        XDeleteProperty(x, static_cast<Window>(window), XA_WM_TRANSIENT_FOR);
    XFlush(x);
    return !trap.failed();
}

// Restacks the window above its siblings without giving it the keyboard focus. For a managed
// top-level window the request is redirected to the window manager, which may decide otherwise.
bool raise(unsigned long window)
{
    Display* x = x11::sharedDisplay();
    if (x == nullptr || window == 0)
        return false;
    x11::ErrorTrap trap(x);
    XRaiseWindow(x, static_cast<Window>(window));
    return !trap.failed();
}

} // namespace platform::WindowState
