#pragma once
// OpenGL error reporting for the renderer's own GL classes. Errors are logged
// through JUCE's logger, never thrown: the frame goes on. Main thread.
#include <cstdint>

namespace kestrava::lumaweave {

// Name of a GL error code as logged ("GL_INVALID_ENUM" ...); "" for codes outside the table.
const char* glErrorName(uint32_t error);

// Reads one error flag; when set, logs "glGetError flag set: " and its name.
void checkGlError();

// Checks on entry and on exit, so an error left by earlier work and one raised
// inside the scope are reported apart.
class GlErrorScope {
public:
    GlErrorScope() { checkGlError(); }
    ~GlErrorScope() { checkGlError(); }
    GlErrorScope(const GlErrorScope&) = delete;
    GlErrorScope& operator=(const GlErrorScope&) = delete;
};

} // namespace kestrava::lumaweave
