/*
 * Builds a child X window and an OpenGL context that draws into it, then moves, shows and presents
 * that window. The constructor works in a fixed order: the EGL config comes first, because its
 * visual decides the window's visual, depth and colormap, and the surface comes last, because it
 * needs both config and window. Impl holds every handle, and its destructor releases whatever
 * exists, so a constructor that throws midway leaks none of them. The X calls go through the
 * shared connection, which stays open when the window goes.
 */
#include "platform/x11gl/GlChildWindow.h"

#include "platform/gl/EglError.h"

#include "platform/x11gl/X11Display.h"

#include <X11/Xutil.h>
#include <epoxy/egl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {
// A failed query leaves the preset 0, which chooseRgb888Config then rejects for the colour sizes
// and the visual id.
EGLint configAttrib(EGLDisplay display, EGLConfig config, EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// eglChooseConfig sorts deeper colour first, so a config with alpha would win;
// the window must be exactly RGB888 without alpha.
EGLConfig chooseRgb888Config(EGLDisplay display)
{
    // EGL treats these colour sizes as minimums: a config with 10 bits each for red, green and
    // blue matches 8, 8, 8 as well. The loop below therefore compares the sizes exactly.
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_NONE};
    // The first call, with no array, only counts the matches; the second fills an array of that
    // size.
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count == 0)
        throw eglFailure("eglChooseConfig");
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(display, wanted, configs.data(), count, &count);
    // The first match in EGL's order wins. A config of 8, 8, 8 with 8 bits of alpha is passed
    // over, and so is one whose visual id is 0, since the constructor needs a real X visual to
    // create the window with.
    for (EGLConfig config : configs) {
        if (configAttrib(display, config, EGL_RED_SIZE) == 8 &&
            configAttrib(display, config, EGL_GREEN_SIZE) == 8 &&
            configAttrib(display, config, EGL_BLUE_SIZE) == 8 &&
            configAttrib(display, config, EGL_ALPHA_SIZE) == 0 &&
            configAttrib(display, config, EGL_NATIVE_VISUAL_ID) != 0)
            return config;
    }
    throw std::runtime_error("EGL: no RGB888 window config without alpha");
}
} // namespace

// Each handle starts at its null value and is set as soon as its object exists, so the destructor
// can tell how far construction came.
struct GlChildWindow::Impl {
    Display* x = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;

    ~Impl()
    {
        if (display != EGL_NO_DISPLAY) {
            // EGL puts off destroying a context that is still current, so it is released from this
            // thread first. The surface then goes before the window it draws into.
            if (eglGetCurrentContext() == context)
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (surface != EGL_NO_SURFACE)
                eglDestroySurface(display, surface);
            if (context != EGL_NO_CONTEXT)
                eglDestroyContext(display, context);
            // The EGL display is shared with every other window of the process.
        }
        if (window != 0) {
            x11::ErrorTrap trap(x); // the parent, and with it the child, may be gone already
            XDestroyWindow(x, window);
        }
        // The colormap goes after the window that uses it. The flush sends these requests now, as
        // Xlib would otherwise buffer them until later traffic.
        if (colormap != 0)
            XFreeColormap(x, colormap);
        if (x != nullptr)
            XFlush(x);
    }
};

GlChildWindow::GlChildWindow(unsigned long parentWindow, int width, int height)
    : impl(std::make_unique<Impl>())
{
    impl->x = x11::sharedDisplay();
    if (impl->x == nullptr)
        throw std::runtime_error("X11: no display");

    impl->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, impl->x, nullptr);
    if (impl->display == EGL_NO_DISPLAY)
        throw eglFailure("eglGetPlatformDisplayEXT");
    if (!eglInitialize(impl->display, nullptr, nullptr))
        throw eglFailure("eglInitialize");
    // EGL creates contexts for the API bound to the calling thread, which is OpenGL ES by default,
    // so this must come before eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API))
        throw eglFailure("eglBindAPI");
    const EGLConfig config = chooseRgb888Config(impl->display);

    // The window must have the config's own visual, or creating the EGL surface on it fails with a
    // mismatch. The id is turned into the visual and depth that XCreateWindow takes.
    XVisualInfo templ{};
    templ.visualid = static_cast<VisualID>(configAttrib(impl->display, config, EGL_NATIVE_VISUAL_ID));
    int visualCount = 0;
    XVisualInfo* visual = XGetVisualInfo(impl->x, VisualIDMask, &templ, &visualCount);
    if (visual == nullptr)
        throw std::runtime_error("X11: the EGL config's visual does not exist");

    {
        x11::ErrorTrap trap(impl->x);
        // The chosen visual may differ from the parent's. X then refuses a window that would
        // inherit the parent's colormap or border, so both are given explicitly here.
        impl->colormap = XCreateColormap(impl->x, DefaultRootWindow(impl->x), visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = impl->colormap;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None; // the server must not clear what GL drew
        attributes.event_mask = 0;
        impl->window = XCreateWindow(impl->x, static_cast<Window>(parentWindow), 0, 0,
                                     static_cast<unsigned>(std::max(width, 1)),
                                     static_cast<unsigned>(std::max(height, 1)), 0, visual->depth,
                                     InputOutput, visual->visual,
                                     CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
        XFree(visual);
        // Xlib hands out the window id before the server has answered, so only the trap tells
        // whether the parent existed. Clearing the id keeps Impl's destructor from destroying a
        // window that was never made.
        if (trap.failed()) {
            impl->window = 0; // a window id of a failed request names nothing
            throw std::runtime_error("X11: cannot create a child of window " + std::to_string(parentWindow));
        }
        XMapWindow(impl->x, impl->window);
    }

    impl->context = eglCreateContext(impl->display, config, EGL_NO_CONTEXT, kCoreContextAttributes);
    if (impl->context == EGL_NO_CONTEXT)
        throw eglFailure("eglCreateContext");
    impl->surface = eglCreateWindowSurface(impl->display, config,
                                           static_cast<EGLNativeWindowType>(impl->window), nullptr);
    if (impl->surface == EGL_NO_SURFACE)
        throw eglFailure("eglCreateWindowSurface");
    // The caller gets the context already current and can issue GL calls straight after
    // construction.
    makeCurrent();
}

GlChildWindow::~GlChildWindow() = default;

void GlChildWindow::makeCurrent()
{
    if (!eglMakeCurrent(impl->display, impl->surface, impl->surface, impl->context))
        throw eglFailure("eglMakeCurrent");
}

bool GlChildWindow::makeCurrentWithoutWindow()
{
    // Passing no surface needs an EGL that supports surfaceless contexts; elsewhere the call fails
    // and the result is false. It reports by return value where makeCurrent throws.
    return eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context) == EGL_TRUE;
}

void GlChildWindow::setBounds(int x, int y, int width, int height)
{
    // The position is relative to the parent window. The flush matters because no reply is awaited
    // here: the request could otherwise sit in Xlib's buffer.
    XMoveResizeWindow(impl->x, impl->window, x, y,
                      static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1)));
    XFlush(impl->x);
}

void GlChildWindow::setVisible(bool visible)
{
    if (visible)
        XMapWindow(impl->x, impl->window);
    else
        XUnmapWindow(impl->x, impl->window);
    XFlush(impl->x);
}

void GlChildWindow::setSwapInterval(int interval)
{
    makeCurrent(); // the interval belongs to the current surface
    eglSwapInterval(impl->display, interval);
}

void GlChildWindow::swapBuffers()
{
    // Presents the window's back buffer, whose contents are undefined afterwards unless the
    // surface preserves them, so a frame should be drawn in full.
    eglSwapBuffers(impl->display, impl->surface);
}

unsigned long GlChildWindow::windowId() const
{
    return impl->window;
}

} // namespace platform
