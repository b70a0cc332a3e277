#include "renderer/OpenGLShader.h"

#include "renderer/BuiltinShaders.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlslPreprocessor.h"

#include <epoxy/gl.h>

#include <cctype>
#include <stdexcept>
#include <vector>

namespace kestrava::lumaweave {

namespace {
std::string expand(const std::string& source)
{
    return GlslPreprocessor::instance().process(source, BuiltinShaders::getIncludeMap());
}

// A whole-word match; one inside a comment only costs a needless clear.
bool mentions(const std::string& text, const std::string& word)
{
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !isNamePart(text[at - 1])) && (end == text.size() || !isNamePart(text[end])))
            return true;
    }
    return false;
}

// The info log of a shader or program; "" when it has none.
template <typename GetParameter, typename GetLog>
std::string infoLog(GLuint object, GetParameter getParameter, GetLog getLog)
{
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    std::vector<char> log(size_t(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return log.data();
}

// The compiled shader, or throws its log after deleting it.
GLuint compileStage(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        throw std::runtime_error(log);
    }
    return shader;
}
} // namespace

OpenGLShader::OpenGLShader(From from, const std::string& vertex, const std::string& fragment)
{
    if (from == From::Sources) {
        compile(vertex, fragment);
        return;
    }
    const std::string vertexSource = BuiltinShaders::getSource(vertex);
    const std::string fragmentSource = BuiltinShaders::getSource(fragment);
    if (vertexSource.empty())
        throw std::runtime_error("Error finding vertex shader " + vertex);
    if (fragmentSource.empty())
        throw std::runtime_error("Error finding fragment shader " + fragment);
    compile(vertexSource, fragmentSource);
    fragmentName = fragment;
}

void OpenGLShader::compile(const std::string& vertexSource, const std::string& fragmentSource)
{
    const std::string vertexText = expand(vertexSource);
    const std::string fragmentText = expand(fragmentSource);
    covers = vertexSource == BuiltinShaders::getSource("pass.vert") && !mentions(fragmentText, "discard");
    sources = vertexText + "\n" + fragmentText;

    vertexShader = compileStage(GL_VERTEX_SHADER, vertexText);
    try {
        fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragmentText);
    } catch (...) {
        glDeleteShader(vertexShader);
        throw;
    }

    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // Flagged for deletion; they live on attached to the program.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    glBindAttribLocation(program, 0, "ciPosition");
    glLinkProgram(program);

    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        program = 0;
        throw std::runtime_error(log);
    }
}

OpenGLShader::~OpenGLShader()
{
    if (!AbandonGlObjects::active())
        glDeleteProgram(program);
}

int32_t OpenGLShader::getAttribLocation(const std::string& name) const
{
    return glGetAttribLocation(program, name.c_str());
}

int32_t OpenGLShader::getUniformLocation(const std::string& name) const
{
    return glGetUniformLocation(program, name.c_str());
}

bool OpenGLShader::names(const std::string& word) const
{
    return mentions(sources, word);
}

} // namespace kestrava::lumaweave
