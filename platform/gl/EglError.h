#pragma once
// The exception both EGL contexts throw when a call fails, naming the call and
// EGL's error code. Call right after the failing call, on its thread.
#include <epoxy/egl.h>

#include <stdexcept>
#include <string>

namespace platform {

inline std::runtime_error eglFailure(const char* what)
{
    return std::runtime_error(std::string("EGL: ") + what + " failed (0x" + std::to_string(eglGetError()) + ")");
}

} // namespace platform
