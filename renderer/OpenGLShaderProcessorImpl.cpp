#include "renderer/ContextLifetime.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>
#include <juce_core/juce_core.h>

namespace kestrava::lumaweave {

namespace {
const float quadPositions[8] = {1, -1, -1, -1, 1, 1, -1, 1};
const float quadTexCoords[8] = {1, 0, 0, 0, 1, 1, 0, 1};

GLuint makeBuffer(const float (&data)[8])
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    return buffer;
}

void feed(GLint location, GLuint buffer)
{
    if (location < 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(GLuint(location));
    glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool isSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_2D_RECT_SHADOW: case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_BUFFER: case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
        return true;
    default:
        return false;
    }
}

// Whether glUniform of this kind may set a uniform of the declared type; one
// it may not raises a GL error at every pass and changes nothing.
bool accepts(GLenum declared, PendingUniform::Kind kind)
{
    using Kind = PendingUniform::Kind;
    switch (kind) {
    case Kind::Float: return declared == GL_FLOAT || declared == GL_BOOL;
    case Kind::Vec2: return declared == GL_FLOAT_VEC2 || declared == GL_BOOL_VEC2;
    case Kind::Vec3: return declared == GL_FLOAT_VEC3 || declared == GL_BOOL_VEC3;
    case Kind::Vec4: return declared == GL_FLOAT_VEC4 || declared == GL_BOOL_VEC4;
    case Kind::Int: return declared == GL_INT || declared == GL_BOOL || isSampler(declared);
    case Kind::IVec2: return declared == GL_INT_VEC2 || declared == GL_BOOL_VEC2;
    case Kind::IVec3: return declared == GL_INT_VEC3 || declared == GL_BOOL_VEC3;
    case Kind::IVec4: return declared == GL_INT_VEC4 || declared == GL_BOOL_VEC4;
    }
    return false;
}

// An absent picture (a sidechain nobody fills) samples as black, never as
// whatever an earlier pass left on the unit.
void bindNothing()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}
} // namespace

QuadBuffers::QuadBuffers()
{
    glGenVertexArrays(1, &vertexArray);
    positionBuffer = makeBuffer(quadPositions);
    texCoordBuffer = makeBuffer(quadTexCoords);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

QuadBuffers::~QuadBuffers()
{
    if (AbandonGlObjects::active())
        return;
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &positionBuffer);
    glDeleteBuffers(1, &texCoordBuffer);
}

void QuadBuffers::attach(int32_t positionLocation, int32_t texCoordLocation)
{
    glBindVertexArray(vertexArray);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i)
        glDisableVertexAttribArray(GLuint(i));
    feed(positionLocation, positionBuffer);
    feed(texCoordLocation, texCoordBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

void QuadBuffers::draw() const
{
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

OpenGLShaderProcessorImpl::OpenGLShaderProcessorImpl(const std::shared_ptr<Shader>& shader_)
    : shader(std::dynamic_pointer_cast<OpenGLShader>(shader_))
{
    if (!shader)
        return;
    const GLuint program = shader->getProgram();
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[512] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(name) - 1, nullptr, &size, &type, name);
        const GLint location = glGetUniformLocation(program, name);
        if (location != -1) {
            uniformLocations[name] = location;
            declaredTypes[location] = type;
        }
        if (location != -1 && isSampler(type))
            samplers.push_back(name);
    }
    quad.attach(shader->getAttribLocation("ciPosition"), shader->getAttribLocation("ciTexCoord0"));
    matrixLocation = shader->getUniformLocation("ciModelViewProjection");
    glUseProgram(program);
    glUniformMatrix4fv(matrixLocation, 1, GL_FALSE, identity);
}

void OpenGLShaderProcessorImpl::process(const std::shared_ptr<Fbo>& target)
{
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    bindRenderTarget(fbo.getId(), fbo.getSize());
    glDisable(GL_BLEND);
    // A pass that writes every pixel with blending off makes a clear wasted work.
    if (!coversTarget()) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!shader)
        return;
    glUseProgram(shader->getProgram());
    uploadPending();

    GLint unit = 0;
    for (const auto& [name, texture] : textures) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        if (const auto* gl = dynamic_cast<const OpenGLTexture*>(texture.get()))
            glBindTexture(gl->getTarget(), gl->getId());
        else
            bindNothing();
        glUniform1i(locationOf(name), unit);
        ++unit;
    }
    // A sampler nobody stored a picture for gets an empty unit of its own
    // rather than reading whatever unit 0 holds.
    for (const auto& name : samplers) {
        if (textures.count(name) != 0)
            continue;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        bindNothing();
        glUniform1i(locationOf(name), unit);
        ++unit;
    }
    quad.draw();
}

void OpenGLShaderProcessorImpl::setTexture(const std::string& name, const std::shared_ptr<Texture>& texture)
{
    textures[name] = texture;
}

int32_t OpenGLShaderProcessorImpl::locationOf(const std::string& name) const
{
    const auto it = uniformLocations.find(name);
    return it == uniformLocations.end() ? -1 : it->second;
}

void OpenGLShaderProcessorImpl::store(const std::string& name, const PendingUniform& value)
{
    const int32_t location = locationOf(name);
    if (shader && location != -1 && accepts(declaredTypes.at(location), value.kind))
        pending[location] = value;
    if (shader && location == -1 && ShaderProcessor::undeclaredUniformWarnings() && inactiveNames.insert(name).second
        && !shader->names(name)) {
        const std::string where = shader->getName().empty() ? "a shader from source" : "\"" + shader->getName() + "\"";
        juce::Logger::writeToLog("Uniform \"" + name + "\" set on " + where + ", which never names it: ignored");
    }
}

void OpenGLShaderProcessorImpl::uploadPending()
{
    for (const auto& [location, v] : pending) {
        const float* f = v.floats;
        const int32_t* i = v.ints;
        switch (v.kind) {
        case PendingUniform::Kind::Int: glUniform1i(location, i[0]); break;
        case PendingUniform::Kind::Float: glUniform1f(location, f[0]); break;
        case PendingUniform::Kind::Vec2: glUniform2f(location, f[0], f[1]); break;
        case PendingUniform::Kind::Vec3: glUniform3f(location, f[0], f[1], f[2]); break;
        case PendingUniform::Kind::Vec4: glUniform4f(location, f[0], f[1], f[2], f[3]); break;
        case PendingUniform::Kind::IVec2: glUniform2i(location, i[0], i[1]); break;
        case PendingUniform::Kind::IVec3: glUniform3i(location, i[0], i[1], i[2]); break;
        case PendingUniform::Kind::IVec4: glUniform4i(location, i[0], i[1], i[2], i[3]); break;
        }
    }
    pending.clear();
}

namespace {
using Kind = PendingUniform::Kind;
PendingUniform floats(Kind kind, float x, float y = 0, float z = 0, float w = 0)
{
    return {kind, {x, y, z, w}, {}};
}
PendingUniform ints(Kind kind, int32_t x, int32_t y = 0, int32_t z = 0, int32_t w = 0)
{
    return {kind, {}, {x, y, z, w}};
}
} // namespace

void OpenGLShaderProcessorImpl::setUniform(const std::string& name, int32_t v)
{
    store(name, ints(Kind::Int, v));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, float v)
{
    store(name, floats(Kind::Float, v));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec2& v)
{
    store(name, floats(Kind::Vec2, v.x, v.y));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec3& v)
{
    store(name, floats(Kind::Vec3, v.x, v.y, v.z));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec4& v)
{
    store(name, floats(Kind::Vec4, v.x, v.y, v.z, v.w));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec2& v)
{
    store(name, ints(Kind::IVec2, v.x, v.y));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec3& v)
{
    store(name, ints(Kind::IVec3, v.x, v.y, v.z));
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec4& v)
{
    store(name, ints(Kind::IVec4, v.x, v.y, v.z, v.w));
}

bool OpenGLShaderProcessorImpl::coversTarget() const
{
    return shader && shader->coversViewport();
}

std::vector<std::string> OpenGLShaderProcessorImpl::getUniformNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : uniformLocations)
        names.push_back(entry.first);
    return names;
}

} // namespace kestrava::lumaweave
