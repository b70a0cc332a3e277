#include "renderer/GlError.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <iterator>

namespace kestrava::lumaweave {

OpenGLBlendProcessorImpl::OpenGLBlendProcessorImpl()
{
    load(forTexture2D, false);
    load(forRectangle, true);
}

void OpenGLBlendProcessorImpl::load(Program& program, bool rectangleSources)
{
    program.shader = std::make_shared<OpenGLShader>(OpenGLShader::From::Names, "OpenGLBlendProcessorImpl.vert",
                                                    rectangleSources ? "OpenGLBlendProcessorImplRect.frag"
                                                                     : "OpenGLBlendProcessorImpl.frag");
    const auto& shader = *program.shader;
    program.matrixLocation = shader.getUniformLocation("modelViewProjection");
    program.textureLocation = shader.getUniformLocation("tex0");
    program.offsetLocation = shader.getUniformLocation("texCoordOffset");
    program.scaleLocation = shader.getUniformLocation("texCoordScale");
    program.opacityLocation = shader.getUniformLocation("opacity");
    program.quad.attach(shader.getAttribLocation("position"), shader.getAttribLocation("texCoord"));
}

void OpenGLBlendProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, uint32_t sourceFactor, uint32_t destinationFactor, float opacity,
                                    bool clearFirst)
{
    GlErrorScope scope;
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    const auto& texture = static_cast<const OpenGLTexture&>(*source);
    Program& program = texture.getTarget() != GL_TEXTURE_2D ? forRectangle : forTexture2D;

    bindRenderTarget(fbo.getId(), fbo.getSize());
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(sourceFactor, destinationFactor, sourceFactor, destinationFactor);
    if (clearFirst) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    glUseProgram(program.shader->getProgram());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.getTarget(), texture.getId());

    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[0] = size.x / float(fbo.getWidth());
    matrix[5] = size.y / float(fbo.getHeight());
    if (!std::equal(std::begin(matrix), std::end(matrix), std::begin(program.cachedMatrix))) {
        glUniformMatrix4fv(program.matrixLocation, 1, GL_FALSE, matrix);
        std::copy(std::begin(matrix), std::end(matrix), std::begin(program.cachedMatrix));
    }
    glUniform1i(program.textureLocation, 0);
    glUniform1f(program.opacityLocation, opacity);

    const FloatRect r = texture.getTexCoordRect();
    if (r != program.cachedTexCoords) {
        glUniform2f(program.offsetLocation, r.x1, r.y1);
        glUniform2f(program.scaleLocation, r.x2 - r.x1, r.y2 - r.y1);
        program.cachedTexCoords = r;
    }
    program.quad.draw();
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
