#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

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
        if (location != -1)
            uniformLocations[name] = location;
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

template <typename Upload>
void OpenGLShaderProcessorImpl::upload(const std::string& name, Upload&& call)
{
    if (!shader)
        return;
    glUseProgram(shader->getProgram());
    call(locationOf(name));
    glUseProgram(0);
}

void OpenGLShaderProcessorImpl::setUniform(const std::string& name, int32_t v)
{
    upload(name, [&](GLint l) { glUniform1i(l, v); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, float v)
{
    upload(name, [&](GLint l) { glUniform1f(l, v); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec2& v)
{
    upload(name, [&](GLint l) { glUniform2f(l, v.x, v.y); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec3& v)
{
    upload(name, [&](GLint l) { glUniform3f(l, v.x, v.y, v.z); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec4& v)
{
    upload(name, [&](GLint l) { glUniform4f(l, v.x, v.y, v.z, v.w); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec2& v)
{
    upload(name, [&](GLint l) { glUniform2i(l, v.x, v.y); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec3& v)
{
    upload(name, [&](GLint l) { glUniform3i(l, v.x, v.y, v.z); });
}
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec4& v)
{
    upload(name, [&](GLint l) { glUniform4i(l, v.x, v.y, v.z, v.w); });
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
