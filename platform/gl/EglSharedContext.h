#pragma once
// A second OpenGL context in the share group of another, for a worker that
// makes objects (textures, fences) the first context draws with: same
// display, config and version; made current on the worker without a surface.
// Destroyed on any thread once no thread has it current; objects it made
// outlive it while the first context lives.
#include <memory>
#include <string>

namespace platform {

class EglSharedContext {
public:
    // An EGL context as EGL names it; empty when none.
    struct Of {
        void* display = nullptr;
        void* context = nullptr;
    };
    // The context current on the calling thread.
    static Of current();
    // Empty, with `error` saying why, when `first` is empty or gone or its
    // display cannot make a context current without a surface. Any thread.
    static std::unique_ptr<EglSharedContext> share(const Of& first, std::string& error);
    static std::unique_ptr<EglSharedContext> shareCurrent(std::string& error) { return share(current(), error); }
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
