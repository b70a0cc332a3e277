#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

OpenGLPolygonProcessorImpl::OpenGLPolygonProcessorImpl()
    : shader(std::make_shared<OpenGLShader>(OpenGLShader::From::Names, "OpenGLPolygonProcessorImpl.vert",
                                            "OpenGLPolygonProcessorImpl.frag"))
{
    GlErrorScope scope;
    colorLocation = shader->getUniformLocation("color");
    positionLocation = shader->getAttribLocation("position");
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBindVertexArray(0);
}

OpenGLPolygonProcessorImpl::~OpenGLPolygonProcessorImpl()
{
    if (AbandonGlObjects::active())
        return;
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &indexBuffer);
}

void OpenGLPolygonProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::vector<vec2>& vertices,
                                      const std::vector<uint32_t>& indices)
{
    static_assert(sizeof(vec2) == 2 * sizeof(float), "vertices are uploaded as packed float pairs");
    GlErrorScope scope;
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);

    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vec2)), vertices.data(), GL_STATIC_DRAW);
    glBindVertexArray(vertexArray);
    glEnableVertexAttribArray(GLuint(positionLocation));
    glVertexAttribPointer(GLuint(positionLocation), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(), GL_STATIC_DRAW);

    bindRenderTarget(fbo.getId(), fbo.getSize());
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Covered pixels are replaced by (colour x alpha, alpha x alpha) whatever was there.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO);

    glUseProgram(shader->getProgram());
    glUniform4f(colorLocation, color.x, color.y, color.z, color.w);
    glBindVertexArray(vertexArray);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace kestrava::lumaweave
