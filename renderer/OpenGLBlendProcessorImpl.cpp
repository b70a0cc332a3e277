/*
 * Draws one texture as a scaled quad into a render target, with copy, add and over differing only
 * in blend factors and in whether the target is cleared first. All three go through draw, which
 * describes the case as a Kind, gets the matching program from programFor, sets the GL state and
 * uniforms, and draws. Programs are loaded once per Kind and kept; plain cases use the built-in
 * shaders, the others a fragment shader put together by fragmentSource. A copy that covers the
 * whole target skips both clear and blending, so its shader must apply the source factor itself.
 */
#include "renderer/BuiltinShaders.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLProcessors.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>


namespace kestrava::lumaweave {

namespace {

// The fragment shader of the programs not built in: a plane sampled inside
// its picture, Hap Q's YCoCg (Co and Cg stored around 128/255 and divided by
// a per-block scale), and the source factor of a copy drawn without blending.
std::string fragmentSource(bool rectangle, bool insidePlane, bool ycocg)
{
    std::string s = "#version 150\n";
    // A rectangle texture needs its own sampler type; a sampler2D cannot read it.
    s += rectangle ? "uniform sampler2DRect tex0;\n" : "uniform sampler2D tex0;\n";
    s += "uniform float opacity;\n"
         "uniform vec4 texelBounds;\n"
         "uniform bool straightAlpha;\n"
         "in vec2 texCoord0;\n"
         "out vec4 outColor;\n"
         "\n"
         "void main()\n"
         "{\n";
    // Clamping to the centres of the picture's outermost texels keeps linear filtering from mixing
    // in texels that lie beside the picture in a larger texture.
    s += insidePlane ? "    vec4 t = texture(tex0, clamp(texCoord0, texelBounds.xy, texelBounds.zw));\n"
                     : "    vec4 t = texture(tex0, texCoord0);\n";
    // The blue channel carries the block's scale: 24/255 gives 24/8 + 1 = 4, so Co and Cg are
    // divided by 4. Alpha carries Y, so the colour comes out opaque.
    if (ycocg)
        s += "    vec4 s = t + vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);\n"
             "    float scale = s.z * (255.0 / 8.0) + 1.0;\n"
             "    float Co = s.x / scale;\n"
             "    float Cg = s.y / scale;\n"
             "    float Y = s.w;\n"
             "    t = vec4(Y + Co - Cg, Y + Cg, Y - Co - Cg, 1.0);\n";
    // Opacity scales all four channels. With straightAlpha the result is multiplied by its own
    // alpha, as GL_SRC_ALPHA would do in blending: an opaque white texel at opacity 0.5 becomes
    // 0.5, then 0.25.
    s += "    vec4 c = t * opacity;\n"
         "    outColor = straightAlpha ? c * c.a : c;\n"
         "}\n";
    return s;
}

} // namespace

OpenGLBlendProcessorImpl::OpenGLBlendProcessorImpl()
{
    // These two kinds are loaded up front, which needs a current context; the others load at their
    // first draw.
    programFor(Kind{});
    programFor(Kind{true});
}

void OpenGLBlendProcessorImpl::load(Program& program, const Kind& kind)
{
    constexpr auto vertexName = "OpenGLBlendProcessorImpl.vert";
    // A replacing draw never takes the built-in shaders, because it relies on the straightAlpha
    // uniform of the generated source. The flag itself does not alter that source.
    if (!kind.insidePlane && !kind.ycocg && !kind.replaces)
        program.shader = sharedProgram(OpenGLShader::From::Names, vertexName,
                                       kind.rectangle ? "OpenGLBlendProcessorImplRect.frag"
                                                      : "OpenGLBlendProcessorImpl.frag");
    else
        program.shader = sharedProgram(OpenGLShader::From::Sources, BuiltinShaders::getSource(vertexName),
                                       fragmentSource(kind.rectangle, kind.insidePlane, kind.ycocg));
    const auto& shader = *program.shader;
    program.matrixLocation = shader.getUniformLocation("modelViewProjection");
    program.textureLocation = shader.getUniformLocation("tex0");
    program.offsetLocation = shader.getUniformLocation("texCoordOffset");
    program.scaleLocation = shader.getUniformLocation("texCoordScale");
    program.opacityLocation = shader.getUniformLocation("opacity");
    program.boundsLocation = shader.getUniformLocation("texelBounds");
    program.straightLocation = shader.getUniformLocation("straightAlpha");
    quadOf(*program.shader, "position", "texCoord");
}

OpenGLBlendProcessorImpl::Program& OpenGLBlendProcessorImpl::programFor(const Kind& kind)
{
    // The slot owns its program, so the returned reference stays good for later draws of the same
    // kind.
    auto& program = programs[kind.index()];
    if (!program) {
        program = std::make_unique<Program>();
        load(*program, kind);
    }
    return *program;
}

// Target and source must not be null and must be the OpenGL classes, as the casts are unchecked.
// `size` is the drawn size in target pixels.
void OpenGLBlendProcessorImpl::draw(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, uint32_t sourceFactor, uint32_t destinationFactor, float opacity,
                                    bool clearFirst)
{
    GlErrorScope scope("blend draw");
    const auto& fbo = static_cast<const OpenGLFbo&>(*target);
    const auto& texture = static_cast<const OpenGLTexture&>(*source);
    Kind kind;
    kind.rectangle = texture.getTarget() != GL_TEXTURE_2D;
    kind.ycocg = texture.getEncoding() == TexelEncoding::ScaledYCoCg;
    kind.insidePlane = texture.isInsideLargerTexture();
    // A copy over the whole target gives what a clear and the blended draw
    // would: every pixel is the source times its factor.
    kind.replaces = clearFirst && size.x >= float(fbo.getWidth()) && size.y >= float(fbo.getHeight());
    Program& program = programFor(kind);

    GlState& state = GlState::get();
    bindRenderTarget(fbo.getId(), fbo.getSize());
    if (kind.replaces) {
        // Blending must be off here: the target is not cleared, and its old contents would show
        // through.
        state.blending(false);
    } else {
        state.blending(true);
        state.blendFunction(sourceFactor, destinationFactor);
        // When the quad leaves part of the target uncovered, the clear makes the rest transparent,
        // and the blend then adds the source to zero.
        if (clearFirst) {
            state.clearColor({0, 0, 0, 0});
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }

    OpenGLShader& shader = *program.shader;
    shader.use();
    state.activeTexture(0);
    glBindTexture(texture.getTarget(), texture.getId());

    // Only the two scale terms change: a size of 960 in a target 1920 wide gives 0.5. With no
    // translation the quad is scaled about the origin of clip space.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[0] = size.x / float(fbo.getWidth());
    matrix[5] = size.y / float(fbo.getHeight());
    shader.setUniform(program.matrixLocation, UniformValue::matrix(matrix));
    // The sampler reads texture unit 0, the one made active before the bind above.
    shader.setUniform(program.textureLocation, UniformValue::of(0));
    shader.setUniform(program.opacityLocation, UniformValue::of(opacity));
    // Set only when blending is off; otherwise the blend function applies the alpha factor, and
    // the shader would apply it a second time.
    shader.setUniform(program.straightLocation, UniformValue::of(kind.replaces && sourceFactor == GL_SRC_ALPHA ? 1 : 0));
    const FloatRect r = texture.getTexCoordRect();
    // The rectangle is passed as a corner and an extent; an extent is negative when the second
    // edge is the smaller one, which flips the picture.
    shader.setUniform(program.offsetLocation, UniformValue::of(vec2{r.x1, r.y1}));
    shader.setUniform(program.scaleLocation, UniformValue::of(vec2{r.x2 - r.x1, r.y2 - r.y1}));
    // A location of -1 means the program has no active texelBounds, so the bounds need not be
    // worked out.
    if (program.boundsLocation != -1) {
        const FloatRect b = texture.getTexelCentreBounds();
        shader.setUniform(program.boundsLocation, UniformValue::of(vec4{b.x1, b.y1, b.x2, b.y2}));
    }
    quadOf(shader, "position", "texCoord").draw();
}

namespace {
// Straight colour still has to be multiplied by its alpha; premultiplied colour is taken as it is.
GLenum sourceFactorFor(bool straightAlpha)
{
    return straightAlpha ? GL_SRC_ALPHA : GL_ONE;
}
} // namespace

void OpenGLBlendProcessorImpl::copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, bool straightAlpha, float opacity)
{
    // GL_ONE keeps the cleared target's zeros, so the result is the source times its factor.
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE, opacity, true);
}

void OpenGLBlendProcessorImpl::add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                   const vec2& size, bool straightAlpha, float opacity)
{
    // The target is kept whole and the source added to it: 0.2 on 0.5 gives 0.7.
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE, opacity, false);
}

void OpenGLBlendProcessorImpl::over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source,
                                    const vec2& size, bool straightAlpha, float opacity)
{
    // The target keeps what the source alpha leaves: with alpha 0.25, a target value of 0.8
    // contributes 0.6.
    draw(target, source, size, sourceFactorFor(straightAlpha), GL_ONE_MINUS_SRC_ALPHA, opacity, false);
}

} // namespace kestrava::lumaweave
