#include "tests/support/X11TestTools.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

namespace x11_test {

namespace {
// One connection for the test process, apart from the layer's own.
Display* display()
{
    static Display* const d = XOpenDisplay(nullptr);
    return d;
}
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
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    if (control)
        XTestFakeKeyEvent(d, ctrl, False, 0);
    XFlush(d);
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
    if (!XQueryTree(d, static_cast<Window>(window), &root, &parent, &children, &count))
        return 0;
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

bool windowManagerRunning()
{
    Display* d = display();
    if (d == nullptr)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                       AnyPropertyType, &type, &format, &count, &remaining, &data);
    if (data != nullptr)
        XFree(data);
    return count > 0;
}

int frameTop(unsigned long window)
{
    Display* d = display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, AnyPropertyType,
                       &type, &format, &count, &remaining, &data);
    const int top = data != nullptr && count == 4 ? int(reinterpret_cast<const long*>(data)[2]) : -1;
    if (data != nullptr)
        XFree(data);
    return top;
}

void setScreenSaverTimeout(int seconds)
{
    Display* d = display();
    XSetScreenSaver(d, seconds, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(d);
    XFlush(d);
}

bool screenSaverOn()
{
    Display* d = display();
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info);
    return info.state == ScreenSaverOn;
}

} // namespace x11_test
