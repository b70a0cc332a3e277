#pragma once
// What every EGL context of ours shares: the version it asks for, and the
// exception it throws when a call fails, naming the call and EGL's error code
// (made right after the failing call, on its thread).
#include <epoxy/egl.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

// OpenGL 3.2 core, for every context: one sharing another's objects must ask
// for what that one asked for.
inline constexpr EGLint kCoreContextAttributes[] = {
    EGL_CONTEXT_MAJOR_VERSION, 3,
    EGL_CONTEXT_MINOR_VERSION, 2,
    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
    EGL_NONE};

// "EGL_BAD_MATCH (0x3009)"; a code EGL does not define comes as "0x" and its
// hexadecimal digits alone.
inline std::string eglErrorText(EGLint code)
{
    const char* name = nullptr;
    switch (code) {
    case EGL_SUCCESS: name = "EGL_SUCCESS"; break;
    case EGL_NOT_INITIALIZED: name = "EGL_NOT_INITIALIZED"; break;
    case EGL_BAD_ACCESS: name = "EGL_BAD_ACCESS"; break;
    case EGL_BAD_ALLOC: name = "EGL_BAD_ALLOC"; break;
    case EGL_BAD_ATTRIBUTE: name = "EGL_BAD_ATTRIBUTE"; break;
    case EGL_BAD_CONFIG: name = "EGL_BAD_CONFIG"; break;
    case EGL_BAD_CONTEXT: name = "EGL_BAD_CONTEXT"; break;
    case EGL_BAD_CURRENT_SURFACE: name = "EGL_BAD_CURRENT_SURFACE"; break;
    case EGL_BAD_DISPLAY: name = "EGL_BAD_DISPLAY"; break;
    case EGL_BAD_MATCH: name = "EGL_BAD_MATCH"; break;
    case EGL_BAD_NATIVE_PIXMAP: name = "EGL_BAD_NATIVE_PIXMAP"; break;
    case EGL_BAD_NATIVE_WINDOW: name = "EGL_BAD_NATIVE_WINDOW"; break;
    case EGL_BAD_PARAMETER: name = "EGL_BAD_PARAMETER"; break;
    case EGL_BAD_SURFACE: name = "EGL_BAD_SURFACE"; break;
    case EGL_CONTEXT_LOST: name = "EGL_CONTEXT_LOST"; break;
    default: break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
    return name != nullptr ? std::string(name) + " (" + hex + ")" : std::string(hex);
}

inline std::runtime_error eglFailure(const char* what)
{
    return std::runtime_error(std::string("EGL: ") + what + " failed: " + eglErrorText(eglGetError()));
}

} // namespace platform
