/*
 * Draws indexed triangles into a target, with the colour taken from a uniform. The constructor
 * looks up the locations and makes one vertex array and two buffers, which draw() refills on each
 * call before it binds the target, sets blending and issues a single indexed draw. The program
 * comes from sharedProgram() and may serve other processors too, so the colour is set again on
 * every draw.
 */
#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

OpenGLPolygonProcessorImpl::OpenGLPolygonProcessorImpl()
    : shader(sharedProgram(OpenGLShader::From::Names, "OpenGLPolygonProcessorImpl.vert",
                           "OpenGLPolygonProcessorImpl.frag"))
{
    GlErrorScope scope("polygon set-up");
    colorLocation = shader->getUniformLocation("color");
    positionLocation = shader->getAttribLocation("position");
    glGenVertexArrays(1, &vertexArray);
    GlState& state = GlState::get();
    state.bindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &indexBuffer);
    // The vertex array records its element buffer binding, so this has to happen while it is
    // bound. The GL_ARRAY_BUFFER binding is not part of it and can be dropped beforehand.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    state.bindVertexArray(0);
}

OpenGLPolygonProcessorImpl::~OpenGLPolygonProcessorImpl()
{
    if (AbandonGlObjects::active())
        return;
    GlState::get().deletingVertexArray(vertexArray);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &indexBuffer);
}

void OpenGLPolygonProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::vector<vec2>& vertices,
                                      const std::vector<uint32_t>& indices)
{
    static_assert(sizeof(vec2) == 2 * sizeof(float), "vertices are uploaded as packed float pairs");
    GlErrorScope scope("polygon draw");
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    GlState& state = GlState::get();

    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vec2)), vertices.data(), GL_STATIC_DRAW);
    state.bindVertexArray(vertexArray);
    glEnableVertexAttribArray(GLuint(positionLocation));
    // Captures the buffer bound to GL_ARRAY_BUFFER at this moment, so vertexBuffer may be unbound
    // only afterwards. Stride 0 means tightly packed: 8 bytes from one vertex to the next.
    glVertexAttribPointer(GLuint(positionLocation), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(), GL_STATIC_DRAW);

    bindRenderTarget(fbo.getId(), fbo.getSize());
    // For example, a shader output of (1, 0, 0, 0.5) is stored as (0.5, 0, 0, 0.25).
    state.blending(true);
    // Covered pixels are replaced by (colour x alpha, alpha x alpha) whatever was there.
    state.blendFunction(GL_SRC_ALPHA, GL_ZERO);

    shader->use();
    shader->setUniform(colorLocation, UniformValue::of(color));
    // The count is of indices, not triangles: a quad given as 0, 1, 2, 0, 2, 3 passes 6. The null
    // pointer is offset 0 into the bound index buffer.
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);

    // The vertex array keeps its index buffer; nothing else is unbound: every
    // draw sets what it relies on.
}

} // namespace kestrava::lumaweave
