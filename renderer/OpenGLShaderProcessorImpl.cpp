/*
 * Draws one full-screen pass with a program that several processors may share. The constructor
 * copies the program's active uniforms into per-processor tables, the setters only change those
 * tables, and nothing reaches GL until process. There the target is bound, cleared if the pass may
 * leave pixels unwritten, and the program made current before the stored values and then the
 * texture units are sent. The quad belongs to the program rather than the processor, so processors
 * on one program draw with the same vertex array.
 */
#include "foundation/Log.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

namespace {
// Corners in triangle-strip order, already in clip space: bottom right, bottom left, top right,
// top left. Entry i of quadTexCoords belongs to corner i, each coordinate being (position + 1) /
// 2, so -1 gives 0 and 1 gives 1. Reordering one array alone would distort the picture.
const float quadPositions[8] = {1, -1, -1, -1, 1, 1, -1, 1};
const float quadTexCoords[8] = {1, 0, 0, 0, 1, 1, 0, 1};

// Taking the array by reference keeps its length, so sizeof(data) is 32 bytes; a plain pointer
// would upload only the size of the pointer. The new buffer is left bound.
GLuint makeBuffer(const float (&data)[8])
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    return buffer;
}

// Records the buffer and its layout in the vertex array bound at the time, so the right one must
// be bound first. A location of -1, an attribute the program does not use, is skipped.
void feed(GLint location, GLuint buffer)
{
    if (location < 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(GLuint(location));
    glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
}

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Decides two things: which uniforms process gives a texture unit, and which may take an Int in
// accepts. A sampler type has to be listed here to get either.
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
bool accepts(GLenum declared, UniformValue::Kind kind)
{
    using Kind = UniformValue::Kind;
    // The match is strict, as in GL: an Int 1 meant for a float uniform is refused, while 1.0f
    // passes. Bools take either the float or the int form. Mat4 is refused for every type, so the
    // matrix the constructor stores cannot be replaced through store.
    switch (kind) {
    case Kind::Float: return declared == GL_FLOAT || declared == GL_BOOL;
    case Kind::Vec2: return declared == GL_FLOAT_VEC2 || declared == GL_BOOL_VEC2;
    case Kind::Vec3: return declared == GL_FLOAT_VEC3 || declared == GL_BOOL_VEC3;
    case Kind::Vec4: return declared == GL_FLOAT_VEC4 || declared == GL_BOOL_VEC4;
    case Kind::Int: return declared == GL_INT || declared == GL_BOOL || isSampler(declared);
    case Kind::IVec2: return declared == GL_INT_VEC2 || declared == GL_BOOL_VEC2;
    case Kind::IVec3: return declared == GL_INT_VEC3 || declared == GL_BOOL_VEC3;
    case Kind::IVec4: return declared == GL_INT_VEC4 || declared == GL_BOOL_VEC4;
    case Kind::Mat4: return false;
    }
    return false;
}

// An absent picture (a sidechain nobody fills) samples as black, never as
// whatever an earlier pass left on the unit.
void bindNothing()
{
    // A unit keeps a separate binding for each target, and either kind of sampler may read it, so
    // both are cleared.
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}
} // namespace

// Builds the quad on the first call for a program and returns that one afterwards. The attribute
// names count only on that first call, so callers sharing a program must agree on them.
QuadBuffers& quadOf(OpenGLShader& shader, const char* positionName, const char* texCoordName)
{
    auto& quad = shader.quadSlot();
    if (!quad) {
        quad = std::make_shared<QuadBuffers>();
        quad->attach(shader.getAttribLocation(positionName), shader.getAttribLocation(texCoordName));
    }
    return *quad;
}

QuadBuffers::QuadBuffers()
{
    glGenVertexArrays(1, &vertexArray);
    positionBuffer = makeBuffer(quadPositions);
    texCoordBuffer = makeBuffer(quadTexCoords);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// GlState is told before the name is deleted, because GL may give the same name to a later vertex
// array. While AbandonGlObjects is active, no GL call is made.
QuadBuffers::~QuadBuffers()
{
    if (AbandonGlObjects::active())
        return;
    GlState::get().deletingVertexArray(vertexArray);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &positionBuffer);
    glDeleteBuffers(1, &texCoordBuffer);
}

// The enable flags and pointers are stored in the vertex array, so it is bound first. Every
// attribute is switched off before the two feeds, leaving none enabled from an earlier attach.
// Unbinding GL_ARRAY_BUFFER afterwards is harmless, since each attribute pointer has already
// captured its buffer.
void QuadBuffers::attach(int32_t positionLocation, int32_t texCoordLocation)
{
    GlState& state = GlState::get();
    state.bindVertexArray(vertexArray);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i)
        glDisableVertexAttribArray(GLuint(i));
    feed(positionLocation, positionBuffer);
    feed(texCoordLocation, texCoordBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    state.bindVertexArray(0);
}

void QuadBuffers::draw() const
{
    GlState::get().bindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// A shader that is null or not an OpenGLShader leaves the tables empty: setters then do nothing
// and process only clears. Plain uniforms start from their link-time values because another
// processor may have changed the shared program; sending them at each pass puts back what this
// processor never set.
OpenGLShaderProcessorImpl::OpenGLShaderProcessorImpl(const std::shared_ptr<Shader>& shader_)
    : shader(std::dynamic_pointer_cast<OpenGLShader>(shader_))
{
    if (!shader)
        return;
    for (const auto& uniform : shader->activeUniforms()) {
        uniformLocations[uniform.name] = uniform.location;
        declaredTypes[uniform.location] = uniform.type;
        if (isSampler(uniform.type))
            samplers.push_back(uniform.name);
        else if (uniform.plain)
            values[uniform.location] = uniform.initial;
    }
    quadOf(*shader, "ciPosition", "ciTexCoord0");
    const int32_t matrixLocation = shader->getUniformLocation("ciModelViewProjection");
    if (matrixLocation != -1)
        values[matrixLocation] = UniformValue::matrix(identity);
}

// The target must be a non-null OpenGLFbo, as the cast is unchecked.
void OpenGLShaderProcessorImpl::process(const std::shared_ptr<Fbo>& target, const std::optional<IntRect>& area)
{
    noteGlOperation("shader pass");
    GlState& state = GlState::get();
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    if (area)
        bindRenderTarget(fbo.getId(), fbo.getSize(), *area);
    else
        bindRenderTarget(fbo.getId(), fbo.getSize());
    state.blending(false);
    // A pass that writes every pixel with blending off makes a clear wasted work.
    if (!coversTarget()) {
        state.clearColor({0, 0, 0, 0});
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (!shader)
        return;
    shader->use();
    // Values go before textures, so an Int stored for a sampler is overwritten by the unit chosen
    // below.
    for (const auto& [location, value] : values)
        shader->setUniform(location, value);

    // Units are numbered afresh at each pass: two stored pictures take 0 and 1, and a third
    // sampler without one takes 2. A stored name the program lacks still uses up a unit, but its
    // location of -1 is ignored.
    int32_t unit = 0;
    for (const auto& [name, texture] : textures) {
        state.activeTexture(uint32_t(unit));
        if (const auto* gl = dynamic_cast<const OpenGLTexture*>(texture.get()))
            glBindTexture(gl->getTarget(), gl->getId());
        else
            bindNothing();
        shader->setUniform(locationOf(name), UniformValue::of(unit));
        ++unit;
    }
    // A sampler nobody stored a picture for gets an empty unit of its own
    // rather than reading whatever unit 0 holds.
    for (const auto& name : samplers) {
        if (textures.count(name) != 0)
            continue;
        state.activeTexture(uint32_t(unit));
        bindNothing();
        shader->setUniform(locationOf(name), UniformValue::of(unit));
        ++unit;
    }
    quadOf(*shader, "ciPosition", "ciTexCoord0").draw();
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

// Keeps the value for the next process; a value of the wrong kind is dropped and the earlier one
// stays. For an unknown name the insert comes before the search of the sources, so each name is
// searched and reported at most once per processor, and none is recorded while warnings are off.
void OpenGLShaderProcessorImpl::store(const std::string& name, const UniformValue& value)
{
    const int32_t location = locationOf(name);
    if (shader && location != -1 && accepts(declaredTypes.at(location), value.kind))
        values[location] = value;
    if (shader && location == -1 && ShaderProcessor::undeclaredUniformWarnings() && inactiveNames.insert(name).second
        && !shader->names(name)) {
        const std::string where = shader->getName().empty() ? "a shader from source" : "\"" + shader->getName() + "\"";
        foundation::writeLine(foundation::LogRoad::JuceLog,
                              "Uniform \"" + name + "\" set on " + where + ", which never names it: ignored");
    }
}

void OpenGLShaderProcessorImpl::setUniform(const std::string& name, int32_t v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, float v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec2& v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec3& v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const vec4& v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec2& v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec3& v) { store(name, UniformValue::of(v)); }
void OpenGLShaderProcessorImpl::setUniform(const std::string& name, const ivec4& v) { store(name, UniformValue::of(v)); }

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
