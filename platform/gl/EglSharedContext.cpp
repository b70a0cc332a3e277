/*
 * Creates a context that shares objects with an existing one, for use on another thread. The
 * handles from current() are taken on the thread that has the first context; share() checks them,
 * looks up the matching config and creates the new context, which makeCurrent() and release() then
 * bind and unbind on the worker. The display is borrowed from the first context, so it is neither
 * initialized nor terminated here.
 */
#include "platform/gl/EglSharedContext.h"

#include "platform/gl/EglError.h"

#include <epoxy/egl.h>

#include <cstring>

namespace platform {

struct EglSharedContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

EglSharedContext::EglSharedContext(std::unique_ptr<Impl> made) : impl(std::move(made)) {}

EglSharedContext::Of EglSharedContext::current()
{
    return Of{eglGetCurrentDisplay(), eglGetCurrentContext()};
}

std::unique_ptr<EglSharedContext> EglSharedContext::share(const Of& of, std::string& error)
{
    const EGLContext first = of.context;
    const EGLDisplay display = of.display;
    if (first == EGL_NO_CONTEXT || display == EGL_NO_DISPLAY) {
        error = "no EGL context is current";
        return nullptr;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // makeCurrent() passes EGL_NO_SURFACE, which needs this extension; testing here makes share()
    // fail early with a reason.
    if (extensions == nullptr || std::strstr(extensions, "EGL_KHR_surfaceless_context") == nullptr) {
        error = "the EGL display has no surfaceless contexts";
        return nullptr;
    }
    // The first context's config, or none for a context made without one.
    EGLint configId = 0;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!eglQueryContext(display, first, EGL_CONFIG_ID, &configId)) {
        error = "the context to share is gone: " + eglErrorText(eglGetError());
        return nullptr;
    }
    if (configId != 0) {
        // EGL ignores other attributes when a config ID is given, so this finds that one config or
        // nothing.
        const EGLint wanted[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, wanted, &config, 1, &count) || count != 1) {
            error = "the current context's EGL config cannot be found: " + eglErrorText(eglGetError());
            return nullptr;
        }
    }
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    // Passing `first` is what puts the new context in its share group.
    impl->context = eglCreateContext(display, config, first, kCoreContextAttributes);
    if (impl->context == EGL_NO_CONTEXT) {
        error = "eglCreateContext failed: " + eglErrorText(eglGetError());
        return nullptr;
    }
    return std::unique_ptr<EglSharedContext>(new EglSharedContext(std::move(impl)));
}

EglSharedContext::~EglSharedContext() { eglDestroyContext(impl->display, impl->context); }

bool EglSharedContext::makeCurrent()
{
    // Failure is reported only by the result, so the caller must check it before making GL calls.
    return eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context) == EGL_TRUE;
}

void EglSharedContext::release() { eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

} // namespace platform
