#include "renderer/BuiltinShaders.h"
#include "renderer/GlError.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <iterator>

namespace kestrava::lumaweave {

namespace {

// Decoded Hap planes: sampling is held inside the picture's texel centres,
// as the plane texture is larger than the picture.
const char* const kPlaneFragment = R"glsl(#version 150
uniform sampler2D tex0;
uniform float opacity;
uniform vec4 texelBounds;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(tex0, clamp(texCoord0, texelBounds.xy, texelBounds.zw)) * opacity;
}
)glsl";

// Hap Q: Co and Cg are stored around 128/255 and divided by a per-block scale.
const char* const kYCoCgPlaneFragment = R"glsl(#version 150
uniform sampler2D tex0;
uniform float opacity;
uniform vec4 texelBounds;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec4 s = texture(tex0, clamp(texCoord0, texelBounds.xy, texelBounds.zw)) +
             vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);
    float scale = s.z * (255.0 / 8.0) + 1.0;
    float Co = s.x / scale;
    float Cg = s.y / scale;
    float Y = s.w;
    outColor = vec4(Y + Co - Cg, Y + Cg, Y - Co - Cg, 1.0) * opacity;
}
)glsl";

} // namespace

OpenGLBlendProcessorImpl::OpenGLBlendProcessorImpl()
{
    load(forTexture2D, Source::Texture2D);
    load(forRectangle, Source::Rectangle);
}

void OpenGLBlendProcessorImpl::load(Program& program, Source source)
{
    constexpr auto vertexName = "OpenGLBlendProcessorImpl.vert";
    switch (source) {
    case Source::Texture2D:
        program.shader = std::make_shared<OpenGLShader>(OpenGLShader::From::Names, vertexName, "OpenGLBlendProcessorImpl.frag");
        break;
    case Source::Rectangle:
        program.shader = std::make_shared<OpenGLShader>(OpenGLShader::From::Names, vertexName,
                                                        "OpenGLBlendProcessorImplRect.frag");
        break;
    case Source::Plane:
    case Source::YCoCgPlane:
        program.shader = std::make_shared<OpenGLShader>(OpenGLShader::From::Sources, BuiltinShaders::getSource(vertexName),
                                                        source == Source::Plane ? kPlaneFragment : kYCoCgPlaneFragment);
        break;
    }
    const auto& shader = *program.shader;
    program.matrixLocation = shader.getUniformLocation("modelViewProjection");
    program.textureLocation = shader.getUniformLocation("tex0");
    program.offsetLocation = shader.getUniformLocation("texCoordOffset");
    program.scaleLocation = shader.getUniformLocation("texCoordScale");
    program.opacityLocation = shader.getUniformLocation("opacity");
    program.boundsLocation = shader.getUniformLocation("texelBounds");
    program.quad.attach(shader.getAttribLocation("position"), shader.getAttribLocation("texCoord"));
}

OpenGLBlendProcessorImpl::Program& OpenGLBlendProcessorImpl::programFor(const OpenGLTexture& texture)
{
    if (texture.getTarget() != GL_TEXTURE_2D)
        return forRectangle;
    const bool ycocg = texture.getEncoding() == TexelEncoding::ScaledYCoCg;
    if (!ycocg && !texture.isInsideLargerTexture())
        return forTexture2D;
    auto& program = ycocg ? forYCoCgPlane : forPlane;
    if (!program) {
        program = std::make_unique<Program>();
        load(*program, ycocg ? Source::YCoCgPlane : Source::Plane);
    }
    return *program;
}

void OpenGLBlendProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, uint32_t sourceFactor, uint32_t destinationFactor, float opacity,
                                    bool clearFirst)
{
    GlErrorScope scope;
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    const auto& texture = static_cast<const OpenGLTexture&>(*source);
    Program& program = programFor(texture);

    bindRenderTarget(fbo.getId(), fbo.getSize());
    // A source drawn over the whole target replaces every pixel: blending
    // against nothing gives what a clear followed by the draw would, without
    // the clear's pass over the target.
    if (clearFirst && size.x >= float(fbo.getWidth()) && size.y >= float(fbo.getHeight())) {
        clearFirst = false;
        destinationFactor = GL_ZERO;
    }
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
    if (program.boundsLocation != -1) {
        const FloatRect b = texture.getTexelCentreBounds();
        if (b != program.cachedBounds) {
            glUniform4f(program.boundsLocation, b.x1, b.y1, b.x2, b.y2);
            program.cachedBounds = b;
        }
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
