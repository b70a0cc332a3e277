#pragma once
// A window-less OpenGL 3.2 core context on Mesa's surfaceless EGL platform.
// Used by tests, benchmarks and window-less runs: everything draws into frame
// buffers. The context is made current on the constructing thread and stays
// current there; the object must be destroyed on that thread. Throws
// std::runtime_error when no such context can be had.
#include <memory>

namespace platform {

class EglHeadlessContext {
public:
    EglHeadlessContext();
    ~EglHeadlessContext();
    EglHeadlessContext(const EglHeadlessContext&) = delete;
    EglHeadlessContext& operator=(const EglHeadlessContext&) = delete;

    void makeCurrent();
    static bool isCurrentOnThisThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform
