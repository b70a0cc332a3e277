#include "platform/gl/EglHeadlessContext.h"

#include "platform/gl/EglError.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <stdexcept>
#include <string>

namespace platform {

struct EglHeadlessContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

EglHeadlessContext::EglHeadlessContext() : impl(std::make_unique<Impl>())
{
    // Surfaceless needs no X server and no GPU: Mesa falls back to llvmpipe.
    impl->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (impl->display == EGL_NO_DISPLAY)
        throw eglFailure("eglGetPlatformDisplayEXT");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(impl->display, &major, &minor))
        throw eglFailure("eglInitialize");
    if (!eglBindAPI(EGL_OPENGL_API))
        throw eglFailure("eglBindAPI");

    // No config: surfaceless contexts only ever draw into frame buffer objects.
    impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kCoreContextAttributes);
    if (impl->context == EGL_NO_CONTEXT) {
        eglTerminate(impl->display);
        throw eglFailure("eglCreateContext");
    }
    makeCurrent();
}

EglHeadlessContext::~EglHeadlessContext()
{
    eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(impl->display, impl->context);
    // The display is shared process-wide by Mesa; terminating it would pull it
    // from under any other context still alive.
}

void EglHeadlessContext::makeCurrent()
{
    if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context))
        throw eglFailure("eglMakeCurrent");
}

bool EglHeadlessContext::isCurrentOnThisThread()
{
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

} // namespace platform
