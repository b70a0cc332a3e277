/*
 * Turns a Hap frame into an ordinary texture by uploading its planes and drawing the first one
 * through a shader into a target of the frame's size. The codec picks one of two shader
 * processors, each made at its first use and then kept. The upload object remembers its frame,
 * which lets convert return the existing picture when the same frame is asked for again.
 */
#include "renderer/HapFrameConverter.h"

#include "renderer/HapPixelBufferTexture.h"
#include "renderer/Helpers.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/Processors.h"

namespace kestrava::lumaweave {

namespace {

const char* const kVertex = R"(    #version 150
    uniform mat4 ciModelViewProjection;
    uniform vec2 texCoordScale;
    in vec4 ciPosition;
    in vec2 ciTexCoord0;
    out vec2 texCoord0;
    void main() {
        texCoord0 = texCoordScale * ciTexCoord0;
        gl_Position = ciModelViewProjection * ciPosition;
    }
)";

const char* const kPlainFragment = R"(    #version 150
    uniform sampler2D tex0;
    in vec2 texCoord0;
    out vec4 outColor;
    void main() {
        outColor = texture(tex0, texCoord0);
    }
)";

// Luma is in alpha, Co and Cg are in red and green offset by 128/255, and blue holds their scale.
// A blue byte of 24 gives 24 / 8 + 1 = 4, so both chroma values are divided by 4. With Y 0.5, Co
// 0.1 and Cg 0 the result is 0.6, 0.5, 0.4, with alpha fixed at 1.
const char* const kYCoCgFragment = R"(    #version 150
    uniform sampler2D cocgsy_src;
    in vec2 texCoord0;
    out vec4 outColor;
    void main() {
        vec4 s = texture(cocgsy_src, texCoord0) + vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);
        float scale = s.z * (255.0 / 8.0) + 1.0;
        float Co = s.x / scale;
        float Cg = s.y / scale;
        float Y = s.w;
        outColor = vec4(Y + Co - Cg, Y + Cg, Y - Co - Cg, 1.0);
    }
)";

} // namespace

HapFrameConverter::HapFrameConverter() = default;

HapFrameConverter::~HapFrameConverter() = default;

std::shared_ptr<Texture> HapFrameConverter::convert(const std::shared_ptr<const platform::hap::Frame>& frame)
{
    if (!frame)
        return nullptr;
    if (!upload)
        upload = std::make_unique<HapPixelBufferTexture>();
    // Frames are compared by pointer, not by content. A frame whose upload failed doesn't pass
    // isValid, so asking for it again tries the upload again.
    if (frame == upload->decodedFrame() && upload->isValid() && target)
        return target->getTexture();

    // Clips of either kind may follow each other on one converter.
    const bool ycocg = frame->codecType == platform::hap::kCodecHapQ || frame->codecType == platform::hap::kCodecHapQAlpha;
    // A reference, so that the processor made below is stored in the member and its shader isn't
    // built again for the next frame.
    auto& converter = ycocg ? ycocgConverter : plainConverter;
    if (!converter)
        converter = std::make_shared<ShaderProcessor>(
            Renderer::get()->CreateShaderFromSource(kVertex, ycocg ? kYCoCgFragment : kPlainFragment));
    upload->setDecodedFrame(frame);
    if (!upload->isValid())
        return nullptr;

    const ivec2 size{frame->width, frame->height};
    if (needsResize(target, size))
        target = Renderer::get()->CreateFbo(size, TextureFormat{true, false});
    const auto plane = std::make_shared<OpenGLTexture>(GL_TEXTURE_2D, upload->textureName(0), true);
    // The name must match the sampler declared in the chosen fragment shader, and the two shaders
    // name theirs differently.
    converter->setTexture(ycocg ? "cocgsy_src" : "tex0", plane);
    // The plane texture may be one kept from a larger earlier frame.
    const float tw = float(upload->textureWidth(0)), th = float(upload->textureHeight(0));
    // Set before every pass, since texture and frame sizes can change between frames. A 1920x1080
    // frame in a 1920x1088 texture gives 1.0 and about 0.993, which keeps the 8 unused rows out of
    // the picture.
    converter->setUniform("texCoordScale", vec2{float(frame->width) / tw, float(frame->height) / th});
    converter->process(target);
    return target->getTexture();
}

} // namespace kestrava::lumaweave
