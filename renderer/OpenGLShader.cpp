/*
 * Builds a GL program from a vertex and a fragment source, given directly or found by name, and
 * sets its uniforms with no more GL calls than needed. compile() expands, compiles and links the
 * two texts, throws the info log on failure, then records each active uniform that has a location.
 * Initial values of scalars and vectors seed `held`, the record of what the program holds, which
 * setUniform() checks before it calls GL. use() must come before setUniform(), because the
 * glUniform calls write to the program in use.
 */
#include "renderer/OpenGLShader.h"

#include "renderer/BuiltinShaders.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlState.h"
#include "renderer/GlslPreprocessor.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kestrava::lumaweave {

namespace {
// The result is both what gets compiled and what mentions() searches, so words from included text
// count as well.
std::string expand(const std::string& source)
{
    return GlslPreprocessor::instance().process(source, BuiltinShaders::getIncludeMap());
}

// A whole-word match; one inside a comment only costs a needless clear.
bool mentions(const std::string& text, const std::string& word)
{
    // The cast matters: isalnum() is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    // Looking for "tex" in "vertex2 tex": the hit at 3 follows an "r" and is rejected, the search
    // resumes at 4, and the hit at 8 stands alone and counts.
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
    // The reported length already includes the terminator. The extra zeroed byte keeps the text
    // terminated in any case.
    std::vector<char> log(size_t(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return log.data();
}

// The value kind of a scalar or vector uniform of this declared type.
bool plainKind(GLenum type, UniformValue::Kind& kind)
{
    using Kind = UniformValue::Kind;
    switch (type) {
    case GL_FLOAT: kind = Kind::Float; return true;
    case GL_FLOAT_VEC2: kind = Kind::Vec2; return true;
    case GL_FLOAT_VEC3: kind = Kind::Vec3; return true;
    case GL_FLOAT_VEC4: kind = Kind::Vec4; return true;
    // GL reads and sets bool uniforms through the integer calls, so they share the integer kinds.
    case GL_INT: case GL_BOOL: kind = Kind::Int; return true;
    case GL_INT_VEC2: case GL_BOOL_VEC2: kind = Kind::IVec2; return true;
    case GL_INT_VEC3: case GL_BOOL_VEC3: kind = Kind::IVec3; return true;
    case GL_INT_VEC4: case GL_BOOL_VEC4: kind = Kind::IVec4; return true;
    // Samplers, matrices and other types end here. compile() reads no initial value for them, so
    // they are missing from `held` and their first setUniform() always reaches GL.
    default: return false;
    }
}

bool isFloatKind(UniformValue::Kind kind)
{
    using Kind = UniformValue::Kind;
    // Tells which of a value's two arrays is in use. Mat4 counts as float although plainKind()
    // never yields it.
    return kind == Kind::Float || kind == Kind::Vec2 || kind == Kind::Vec3 || kind == Kind::Vec4 || kind == Kind::Mat4;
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
        // The log has to be read before the shader is deleted, as it goes with it.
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
    // An empty source is taken as a name that was not found, and the error repeats that name.
    // fragmentName is set only for programs made by name, and only once compile() has succeeded.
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
    // The vertex source is compared unexpanded, as getSource() returns it, while "discard" is
    // searched in the expanded text so that one brought in by an include counts too.
    covers = vertexSource == BuiltinShaders::getSource("pass.vert") && !mentions(fragmentText, "discard");
    // The line break keeps the last word of one text from merging with the first of the other when
    // names() searches them.
    sources = vertexText + "\n" + fragmentText;

    vertexShader = compileStage(GL_VERTEX_SHADER, vertexText);
    try {
        fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragmentText);
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the vertex shader is
        // released here.
        glDeleteShader(vertexShader);
        throw;
    }

    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // Flagged for deletion; they live on attached to the program.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    // Attribute bindings take effect at the next link, so this has to precede glLinkProgram.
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

    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[512] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(name) - 1, nullptr, &size, &type, name);
        const GLint location = glGetUniformLocation(program, name);
        // Members of uniform blocks and built-in uniforms are listed as active but have no
        // location, so there is nothing to set.
        if (location == -1)
            continue;
        ActiveUniform uniform;
        uniform.name = name;
        uniform.location = location;
        uniform.type = type;
        uniform.plain = plainKind(type, uniform.initial.kind);
        if (uniform.plain) {
            // GL reports the value the linked program starts with: 0.5 for "uniform float x =
            // 0.5;", 0 without an initialiser. Seeding `held` with it means that setting 0.5 first
            // thing costs no GL call.
            if (isFloatKind(uniform.initial.kind))
                glGetUniformfv(program, location, uniform.initial.floats.data());
            else
                glGetUniformiv(program, location, uniform.initial.ints.data());
            held[location] = uniform.initial;
        }
        uniforms.push_back(uniform);
    }
}

OpenGLShader::~OpenGLShader()
{
    if (AbandonGlObjects::active())
        return;
    // Announced before the deletion, since GL may reuse the number for a later program.
    GlState::get().deletingProgram(program);
    glDeleteProgram(program);
}

void OpenGLShader::use() const
{
    GlState::get().useProgram(program);
}

void OpenGLShader::setUniform(int32_t location, const UniformValue& value)
{
    // GL gives -1 for a name that is not an active uniform; setting it does nothing.
    if (location == -1)
        return;
    // Setting the same value twice makes one GL call. This holds only while every change goes
    // through here: a direct glUniform call on this program would leave the record stale.
    const auto it = held.find(location);
    if (it != held.end() && it->second == value)
        return;
    held[location] = value;
    const float* f = value.floats.data();
    const int32_t* i = value.ints.data();
    // The kind must suit the declared type, as GL rejects, say, glUniform1f on an int uniform.
    switch (value.kind) {
    case UniformValue::Kind::Int: glUniform1i(location, i[0]); break;
    case UniformValue::Kind::Float: glUniform1f(location, f[0]); break;
    case UniformValue::Kind::Vec2: glUniform2f(location, f[0], f[1]); break;
    case UniformValue::Kind::Vec3: glUniform3f(location, f[0], f[1], f[2]); break;
    case UniformValue::Kind::Vec4: glUniform4f(location, f[0], f[1], f[2], f[3]); break;
    case UniformValue::Kind::IVec2: glUniform2i(location, i[0], i[1]); break;
    case UniformValue::Kind::IVec3: glUniform3i(location, i[0], i[1], i[2]); break;
    case UniformValue::Kind::IVec4: glUniform4i(location, i[0], i[1], i[2], i[3]); break;
    // GL_FALSE means no transpose: the 16 floats are in column-major order, a translation being at
    // indices 12 to 14.
    case UniformValue::Kind::Mat4: glUniformMatrix4fv(location, 1, GL_FALSE, f); break;
    }
}

namespace {
// Components not given are written as 0: of(0.25f) fills the first four floats with 0.25, 0, 0, 0.
UniformValue floatValue(UniformValue::Kind kind, float x, float y = 0, float z = 0, float w = 0)
{
    UniformValue v;
    v.kind = kind;
    v.floats[0] = x, v.floats[1] = y, v.floats[2] = z, v.floats[3] = w;
    return v;
}
UniformValue intValue(UniformValue::Kind kind, int32_t x, int32_t y = 0, int32_t z = 0, int32_t w = 0)
{
    UniformValue v;
    v.kind = kind;
    v.ints = {x, y, z, w};
    return v;
}
} // namespace

UniformValue UniformValue::of(int32_t v) { return intValue(Kind::Int, v); }
UniformValue UniformValue::of(float v) { return floatValue(Kind::Float, v); }
UniformValue UniformValue::of(const vec2& v) { return floatValue(Kind::Vec2, v.x, v.y); }
UniformValue UniformValue::of(const vec3& v) { return floatValue(Kind::Vec3, v.x, v.y, v.z); }
UniformValue UniformValue::of(const vec4& v) { return floatValue(Kind::Vec4, v.x, v.y, v.z, v.w); }
UniformValue UniformValue::of(const ivec2& v) { return intValue(Kind::IVec2, v.x, v.y); }
UniformValue UniformValue::of(const ivec3& v) { return intValue(Kind::IVec3, v.x, v.y, v.z); }
UniformValue UniformValue::of(const ivec4& v) { return intValue(Kind::IVec4, v.x, v.y, v.z, v.w); }

// Taking a reference to an array of exactly 16 floats makes the compiler refuse any other length.
UniformValue UniformValue::matrix(const float (&m)[16])
{
    UniformValue v;
    v.kind = Kind::Mat4;
    std::copy(std::begin(m), std::end(m), v.floats.begin());
    return v;
}

int32_t OpenGLShader::getAttribLocation(const std::string& name) const
{
    return glGetAttribLocation(program, name.c_str());
}

int32_t OpenGLShader::getUniformLocation(const std::string& name) const
{
    // Asks GL on each call and keeps nothing, so callers that draw often should store the
    // location. An unknown name gives -1, which setUniform() ignores.
    return glGetUniformLocation(program, name.c_str());
}

bool OpenGLShader::names(const std::string& word) const
{
    // Searches both stages as text, so a uniform that is declared but was optimised away is still
    // found.
    return mentions(sources, word);
}

} // namespace kestrava::lumaweave
