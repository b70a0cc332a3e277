#include "renderer/GlError.h"

#include <epoxy/gl.h>
#include <juce_core/juce_core.h>

namespace kestrava::lumaweave {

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
        juce::Logger::writeToLog(juce::String("glGetError flag set: ") + glErrorName(error));
}

} // namespace kestrava::lumaweave
