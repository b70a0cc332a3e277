#pragma once
// OpenGL error reporting for the renderer's own GL classes. Errors are logged
// through JUCE's logger, never thrown: the frame goes on.
//
// Reading the error flag makes a threaded driver (Mesa's glthread, and the
// drivers of real GPUs) wait for every call queued before it, so it is read
// around every operation only in debug builds and tests; release builds read
// it once per frame (GlFrame's end; at most once a second on each upload thread)
// and name the operation that ran last.
#include <cstdint>

namespace kestrava::lumaweave {

enum class GlErrorChecks {
    EveryOperation, // debug builds; tests set it
    OncePerFrame,   // release builds
};
// Process-wide; any thread.
void setGlErrorChecks(GlErrorChecks checks);
GlErrorChecks glErrorChecks();

// Name of a GL error code as logged ("GL_INVALID_ENUM" ...); "" for codes outside the table.
const char* glErrorName(uint32_t error);

// Reads one error flag; when set, logs "glGetError flag set: " and its name.
void checkGlError();

// Once per frame: reads one error flag; when set, logs "glGetError flag set: ",
// its name, " after " and the last operation named on this thread.
void checkGlErrorOfFrame();

// Names the operation under way on this thread, for the check once per frame.
void noteGlOperation(const char* operation);

// Around every operation: checks on entry and on exit, so an error left by
// earlier work and one raised inside the scope are reported apart. Once per
// frame: only names the operation. `operation` is a literal.
class GlErrorScope {
public:
    explicit GlErrorScope(const char* operation);
    ~GlErrorScope();
    GlErrorScope(const GlErrorScope&) = delete;
    GlErrorScope& operator=(const GlErrorScope&) = delete;

private:
    bool checking;
};

} // namespace kestrava::lumaweave
