#include "renderer/GlError.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <iterator>

namespace kestrava::lumaweave {

OpenGLBlendProcessorImpl::OpenGLBlendProcessorImpl()
{
    loadShader(false);
}

void OpenGLBlendProcessorImpl::loadShader(bool rectangleSources)
{
    shader = std::make_shared<OpenGLShader>(OpenGLShader::From::Names, "OpenGLBlendProcessorImpl.vert",
                                            rectangleSources ? "OpenGLBlendProcessorImplRect.frag"
                                                             : "OpenGLBlendProcessorImpl.frag");
    matrixLocation = shader->getUniformLocation("modelViewProjection");
    textureLocation = shader->getUniformLocation("tex0");
    offsetLocation = shader->getUniformLocation("texCoordOffset");
    scaleLocation = shader->getUniformLocation("texCoordScale");
    opacityLocation = shader->getUniformLocation("opacity");
    // The two variants share one vertex array; point it at this program's inputs.
    quad.attach(shader->getAttribLocation("position"), shader->getAttribLocation("texCoord"));
    rectangle = rectangleSources;
    std::fill(std::begin(cachedMatrix), std::end(cachedMatrix), 0.0f);
    cachedTexCoords = FloatRect();
}

void OpenGLBlendProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, uint32_t sourceFactor, uint32_t destinationFactor, float opacity,
                                    bool clearFirst)
{
    GlErrorScope scope;
    auto& fbo = static_cast<OpenGLFbo&>(*target);
    const auto& texture = static_cast<const OpenGLTexture&>(*source);
    glViewport(0, 0, fbo.getWidth(), fbo.getHeight());

    const bool rectangleSource = texture.getTarget() != GL_TEXTURE_2D;
    if (rectangleSource != rectangle)
        loadShader(rectangleSource);

    glBindFramebuffer(GL_FRAMEBUFFER, fbo.getId());
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(sourceFactor, destinationFactor, sourceFactor, destinationFactor);
    if (clearFirst) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    glUseProgram(shader->getProgram());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.getTarget(), texture.getId());

    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[0] = size.x / float(fbo.getWidth());
    matrix[5] = size.y / float(fbo.getHeight());
    if (!std::equal(std::begin(matrix), std::end(matrix), std::begin(cachedMatrix))) {
        glUniformMatrix4fv(matrixLocation, 1, GL_FALSE, matrix);
        std::copy(std::begin(matrix), std::end(matrix), std::begin(cachedMatrix));
    }
    glUniform1i(textureLocation, 0);
    glUniform1f(opacityLocation, opacity);

    const FloatRect r = texture.getTexCoordRect();
    if (r != cachedTexCoords) {
        glUniform2f(offsetLocation, r.x1, r.y1);
        glUniform2f(scaleLocation, r.x2 - r.x1, r.y2 - r.y1);
        cachedTexCoords = r;
    }
    quad.draw();
}

namespace {
GLenum sourceFactorFor(bool straightAlpha)
{
    return straightAlpha ? GL_SRC_ALPHA : GL_ONE;
}
} // namespace

void OpenGLBlendProcessorImpl::copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, bool straightAlpha, float opacity)
{
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE, opacity, true);
}

void OpenGLBlendProcessorImpl::add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                   const vec2& size, bool straightAlpha, float opacity)
{
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE, opacity, false);
}

void OpenGLBlendProcessorImpl::over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, bool straightAlpha, float opacity)
{
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE_MINUS_SRC_ALPHA, opacity, false);
}

} // namespace kestrava::lumaweave
