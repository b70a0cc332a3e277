/*
 * Reads the GL error flag and logs what it finds, at a rate chosen by one atomic mode shared by
 * all threads. Each thread also keeps the name of its latest operation, written by GlErrorScope
 * and noteGlOperation and read by checkGlErrorOfFrame, so a late report can still point near its
 * cause.
 */
#include "renderer/GlError.h"

#include "foundation/Log.h"

#include <epoxy/gl.h>

#include <atomic>

namespace kestrava::lumaweave {

namespace {
#ifdef NDEBUG
std::atomic<GlErrorChecks> checksMode{GlErrorChecks::OncePerFrame};
#else
std::atomic<GlErrorChecks> checksMode{GlErrorChecks::EveryOperation};
#endif
thread_local const char* lastOperation = "";
} // namespace

void setGlErrorChecks(GlErrorChecks checks) { checksMode.store(checks); }

GlErrorChecks glErrorChecks() { return checksMode.load(); }

const char* glErrorName(uint32_t error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: return "";
    }
}

void checkGlError()
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        foundation::writeLine(foundation::LogRoad::JuceLog, std::string("glGetError flag set: ") + glErrorName(error));
}

void checkGlErrorOfFrame()
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        foundation::writeLine(foundation::LogRoad::JuceLog,
                              std::string("glGetError flag set: ") + glErrorName(error) + " after " + lastOperation);
}

// Keeps the pointer and not a copy, so the text must outlive every later checkGlErrorOfFrame on
// this thread, as a literal does.
void noteGlOperation(const char* operation) { lastOperation = operation; }

// The mode is sampled once, so the entry and exit checks of one scope agree even if
// setGlErrorChecks runs between them.
GlErrorScope::GlErrorScope(const char* operation) : checking(glErrorChecks() == GlErrorChecks::EveryOperation)
{
    lastOperation = operation;
    if (checking)
        checkGlError();
}

GlErrorScope::~GlErrorScope()
{
    if (checking)
        checkGlError();
}

} // namespace kestrava::lumaweave
