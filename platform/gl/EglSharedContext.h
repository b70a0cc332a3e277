#pragma once
// A second OpenGL context in the share group of the one current on the
// creating thread, for a worker that makes objects (textures, fences) the
// first context draws with. Made on the thread where the first context is
// current (same display, config and version); made current on the worker
// without a surface. Destroyed on any thread once no thread has it current;
// objects it made outlive it while the first context lives.
#include <memory>
#include <string>

namespace platform {

class EglSharedContext {
public:
    // Empty, with `error` saying why, when no EGL context is current or the
    // display cannot make a context current without a surface.
    static std::unique_ptr<EglSharedContext> shareCurrent(std::string& error);
    ~EglSharedContext();
    EglSharedContext(const EglSharedContext&) = delete;
    EglSharedContext& operator=(const EglSharedContext&) = delete;

    // On the worker: makes this context current there, or makes none current.
    bool makeCurrent();
    void release();

private:
    struct Impl;
    explicit EglSharedContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace platform
