#pragma once
// A linked OpenGL program from a vertex and a fragment source, both run
// through the include preprocessor first. Owns its program. Main thread,
// context current.
#include "renderer/Renderer.h"

#include <string>

namespace kestrava::lumaweave {

class OpenGLShader : public Shader {
public:
    // Tells the two-string constructors apart.
    enum class From { Names, Sources };

    // Names: looked up in the built-in table; throws "Error finding vertex
    // shader <name>" / "Error finding fragment shader <name>" when absent.
    // Both: throws std::runtime_error with the preprocessor's message or the
    // GLSL compile or link log, leaving no GL objects behind.
    OpenGLShader(From from, const std::string& vertex, const std::string& fragment);
    ~OpenGLShader() override;

    OpenGLShader(const OpenGLShader&) = delete;
    OpenGLShader& operator=(const OpenGLShader&) = delete;

    uint32_t getProgram() const { return program; }
    // Whether a draw of the full-screen quad writes every pixel of the
    // viewport: the vertex shader is the built-in "pass.vert" (its quad
    // spans the viewport while its matrix is the identity) and the fragment
    // shader never discards. Anything else may leave pixels as they were.
    bool coversViewport() const { return covers; }
    // -1 when the program has no such active attribute or uniform.
    int32_t getAttribLocation(const std::string& name) const;
    int32_t getUniformLocation(const std::string& name) const;
    // Whether either source names it as a whole word: a uniform the compiler
    // dropped as unused is named, a misspelled one is not.
    bool names(const std::string& word) const;
    // The fragment shader's built-in name; "" for a program from sources.
    const std::string& getName() const { return fragmentName; }

private:
    void compile(const std::string& vertexSource, const std::string& fragmentSource);

    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    uint32_t program = 0;
    bool covers = false;
    std::string sources; // both, expanded
    std::string fragmentName;
};

} // namespace kestrava::lumaweave
