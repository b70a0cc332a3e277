// JUCE first: Xlib's KeyPress macro would break its headers; its own X
// connection is reached through the X headers it includes when asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/X11TestTools.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

namespace x11_test {

namespace {
// One connection for the test process, apart from the layer's own.
Display* display()
{
    // Opened at the first call and kept for the life of the process. A failed open is remembered
    // too, so later calls get null again without another try.
    static Display* const d = XOpenDisplay(nullptr);
    return d;
}
// Xlib ignores the returned value. What matters is that the handler returns at all, where the
// default one ends the process.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateXErrors()
{
    XSetErrorHandler(ignoreError);
}

bool click(int x, int y)
{
    Display* d = display();
    if (d == nullptr)
        return false;
    // Screen -1 stands for the screen the pointer is on, and the last argument is a delay of 0 ms.
    // The flush below sends the requests without waiting for the server to carry them out.
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    return true;
}

bool movePointer(int x, int y)
{
    Display* d = display();
    if (d == nullptr)
        return false;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    return true;
}

bool typeKey(const char* keysymName, bool control)
{
    Display* d = display();
    const KeySym sym = XStringToKeysym(keysymName);
    if (d == nullptr || sym == NoSymbol)
        return false;
    const KeyCode key = XKeysymToKeycode(d, sym);
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(d, ctrl, True, 0);
    // Control goes down before the key and up after it, so both of the key's events carry the
    // modifier.
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    if (control)
        XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False); // the server has sent the key's events on when this returns
    // XKeysymToKeycode() gives 0 when no key of the current layout produces the symbol.
    return key != 0;
}

unsigned long parentWindow(unsigned long window)
{
    Display* d = display();
    if (d == nullptr)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The root window has no parent and yields 0, which is what ends a walk upwards through this
    // function.
    if (!XQueryTree(d, static_cast<Window>(window), &root, &parent, &children, &count))
        return 0;
    // Xlib allocates the child list even though only the parent is wanted here.
    if (children != nullptr)
        XFree(children);
    return parent;
}

WindowArea windowArea(unsigned long window)
{
    Display* d = display();
    XWindowAttributes attributes;
    if (d == nullptr || !XGetWindowAttributes(d, static_cast<Window>(window), &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own corner (0, 0) to the root gives the place on the screen.
    XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

bool windowViewable(unsigned long window)
{
    Display* d = display();
    XWindowAttributes attributes;
    return d != nullptr && XGetWindowAttributes(d, static_cast<Window>(window), &attributes) &&
           attributes.map_state == IsViewable;
}

unsigned long rootWindow()
{
    Display* d = display();
    return d != nullptr ? DefaultRootWindow(d) : 0;
}

namespace {
// A window property: its 8-bit bytes, or its 32-bit items (as longs).
struct Property {
    int format = 0;
    std::string bytes;
    std::vector<long> items;
};
// Reads at most 1024 units of 32 bits, that is 4096 bytes or 1024 items; anything beyond is cut
// off. A property that does not exist leaves the format at 0 and both containers empty, so callers
// need only test for emptiness.
Property readProperty(unsigned long window, const char* name)
{
    Property property;
    Display* d = display();
    if (d == nullptr)
        return property;
    Atom type = None;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type,
                       &property.format, &count, &remaining, &data);
    if (data != nullptr && property.format == 8)
        property.bytes.assign(reinterpret_cast<const char*>(data), count);
    // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, so the data
    // must be read as longs and not as 32-bit integers.
    if (data != nullptr && property.format == 32)
        property.items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return property;
}
} // namespace

bool windowManagerRunning()
{
    // openbox announces itself before it manages new windows, and a window
    // mapped in between is never managed (seen in about one start of six): it
    // counts as running once a probe window of ours is in its client list.
    static long readyManager = 0;
    // The probe lives across calls. The first call that sees a manager maps it and returns false;
    // a later one finds it in the client list, destroys it and returns true.
    static Window probe = 0;
    static juce::uint32 probeMapped = 0;
    Display* d = display();
    const auto check = readProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK").items;
    if (d == nullptr || check.empty())
        return false;
    // The manager is remembered by its check window, so one that starts later with a different
    // window is probed afresh.
    if (check.front() == readyManager)
        return true;
    const auto managed = managedWindows();
    if (probe != 0 && std::find(managed.begin(), managed.end(), probe) != managed.end()) {
        XDestroyWindow(d, probe);
        XFlush(d);
        probe = 0;
        readyManager = check.front();
        return true;
    }
    // A probe mapped while the manager was not yet listening is never managed.
    if (probe != 0 && juce::Time::getMillisecondCounter() - probeMapped > 500) {
        XDestroyWindow(d, probe);
        probe = 0;
    }
    // Also reached right after an expired probe was destroyed, so the next try starts in the same
    // call.
    if (probe == 0) {
        probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XFlush(d);
        probeMapped = juce::Time::getMillisecondCounter();
    }
    return false;
}

int frameTop(unsigned long window)
{
    const auto extents = readProperty(window, "_NET_FRAME_EXTENTS").items;
    // The four items are left, right, top and bottom: {1, 1, 20, 4} gives 20. Without the property
    // the result is -1, which differs from a frame with no title bar (0).
    return extents.size() == 4 ? int(extents[2]) : -1;
}

std::vector<unsigned long> managedWindows()
{
    const auto list = readProperty(rootWindow(), "_NET_CLIENT_LIST").items;
    return {list.begin(), list.end()};
}

std::string windowTitle(unsigned long window)
{
    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName does not read.
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
        if (auto title = readProperty(window, name).bytes; !title.empty())
            return title;
    return {};
}

bool closeWindow(unsigned long window)
{
    Display* d = display();
    if (d == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // The empty event mask sends the message to the client that created the window. The result
    // says whether it was sent, not whether the window closed.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    XSync(d, False);
    return sent;
}

void roundTripOnJuceConnection()
{
    // False keeps the queued events; True would throw away what JUCE has yet to handle.
    if (auto* d = juce::XWindowSystem::getInstance()->getDisplay())
        XSync(d, False);
}

bool juceEventsWaiting()
{
    auto* d = juce::XWindowSystem::getInstance()->getDisplay();
    // XQLength() only counts what is queued and reads nothing from the socket, so asking does not
    // change the answer.
    return d != nullptr && XQLength(d) > 0;
}

int stackingPosition(unsigned long window)
{
    Display* d = display();
    if (d == nullptr || window == 0)
        return -1;
    unsigned long topLevel = window;
    // Climbs until the parent is the root. For a client inside a frame inside the root, topLevel
    // ends as the frame, which is the window the root's child list holds.
    for (unsigned long up = parentWindow(window); up != 0 && up != DefaultRootWindow(d); up = parentWindow(up))
        topLevel = up;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return -1;
    int position = -1;
    // XQueryTree() lists children from bottom to top, so the index is itself the height in the
    // stack. A window that is gone by now matches nothing and stays at -1.
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == topLevel)
            position = int(i);
    if (children != nullptr)
        XFree(children);
    return position;
}

void setScreenSaverTimeout(int seconds)
{
    Display* d = display();
    XSetScreenSaver(d, seconds, 0, DontPreferBlanking, AllowExposures);
    // Counts as user activity: it switches off a saver that is already on and starts the idle time
    // from zero.
    XResetScreenSaver(d);
    XFlush(d);
}

bool screenSaverOn()
{
    Display* d = display();
    // Zeroed so that a query that fills in nothing reads as off.
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info);
    return info.state == ScreenSaverOn;
}

} // namespace x11_test
