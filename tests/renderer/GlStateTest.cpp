// State another draw or upload leaves behind must change nothing: every draw,
// clear and blit covers its whole target whatever scissor and viewport were
// left on, and every upload reads its pixels right whatever unpack state was
// set, and puts that state back. Inside a frame, where the renderer skips
// state it has set already, the same draws give the same pixels; processors
// of one shader share a program but not their uniform values; and GL errors
// are read once per frame when not around every operation.
#include "RendererTest.h"

#include "renderer/BuiltinShaders.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLShader.h"
#include "renderer/FrameTexturePool.h"
#include "renderer/HapPixelBufferTexture.h"
#include "renderer/PixelTransfer.h"
#include "renderer/Processors.h"

#include <functional>
#include <vector>

namespace {

using namespace kestrava::lumaweave;
using renderer_testing::LogCapture;
using renderer_testing::RendererTest;
using testing_support::Rgba8;

// Fills a target by hand, so that the fill itself goes through no code under test.
void fill(const std::shared_ptr<Fbo>& target, const Rgba8& colour)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*target).getId());
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, target->getWidth(), target->getHeight());
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// What a draw into one corner of another target leaves on.
void leaveCornerDrawState(const std::shared_ptr<Fbo>& elsewhere)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*elsewhere).getId());
    glViewport(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
}

class WholeTargets : public RendererTest {
protected:
    void TearDown() override
    {
        glDisable(GL_SCISSOR_TEST);
        RendererTest::TearDown();
    }
};

// Made before the corner state is left (making targets and processors may
// itself reset it); the returned step runs after it and gives the target to look at.
using Step = std::function<std::shared_ptr<Fbo>()>;

TEST_F(WholeTargets, EveryDrawClearAndBlitCoversItsTargetAfterACornerDraw)
{
    const Rgba8 red{255, 0, 0, 255};
    struct Case {
        const char* name;
        Rgba8 expected;
        std::function<Step(const std::shared_ptr<Fbo>& target)> prepare;
    };
    const Case cases[] = {
        {"clear", {0, 0, 0, 0}, [](const std::shared_ptr<Fbo>& target) -> Step {
             return [target] {
                 target->clear();
                 return target;
             };
         }},
        {"blit", red, [&](const std::shared_ptr<Fbo>& target) -> Step {
             auto source = renderer->CreateFbo(target->getSize());
             fill(source, red);
             return [source, target] {
                 source->blit(target);
                 return target;
             };
         }},
        {"stretching blit", red, [&](const std::shared_ptr<Fbo>& target) -> Step {
             auto source = renderer->CreateFbo({2, 2});
             fill(source, red);
             return [source, target] {
                 source->blit(target, source->getBounds(), target->getBounds());
                 return target;
             };
         }},
        {"new target", {0, 0, 0, 255}, [&](const std::shared_ptr<Fbo>& target) -> Step {
             const ivec2 size = target->getSize();
             return [this, size] { return renderer->CreateFbo(size); };
         }},
        {"shader pass", red, [&](const std::shared_ptr<Fbo>& target) -> Step {
             auto pass = std::make_shared<ShaderProcessor>(renderer->CreateShaderFromSource(
                 BuiltinShaders::getSource("pass.vert"),
                 "#version 150\nout vec4 outColor;\nvoid main() { outColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"));
             return [pass, target] {
                 pass->process(target);
                 return target;
             };
         }},
        {"blend copy", red, [&](const std::shared_ptr<Fbo>& target) -> Step {
             auto blender = std::make_shared<BlendProcessor>();
             auto source = solidTexture(target->getSize(), {1, 0, 0, 1});
             return [blender, source, target] {
                 blender->copy(target, source, 1.0f);
                 return target;
             };
         }},
        {"polygon", red, [&](const std::shared_ptr<Fbo>& target) -> Step {
             auto polygon = std::make_shared<PolygonProcessor>();
             polygon->setColor({1, 0, 0, 1});
             return [polygon, target] {
                 polygon->draw(target, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 1, 2, 0, 2, 3});
                 return target;
             };
         }},
    };
    for (const auto& c : cases) {
        auto target = renderer->CreateFbo({4, 4});
        auto elsewhere = renderer->CreateFbo({4, 4});
        fill(target, {0, 0, 255, 255});
        const Step step = c.prepare(target);
        leaveCornerDrawState(elsewhere);
        const auto drawn = step();
        glDisable(GL_SCISSOR_TEST);
        int covered = 0;
        for (const Rgba8& p : testing_support::readPixels(idOf(drawn), 0, 0, 4, 4))
            covered += p == c.expected ? 1 : 0;
        EXPECT_EQ(covered, 16) << c.name;
    }
}

// Inside a frame the renderer sets only what it has not set yet; code outside
// it that calls GL tells it so. The draw after that must still cover its target.
TEST_F(WholeTargets, InsideAFrameForeignStateIsForgottenWhenSaid)
{
    auto target = renderer->CreateFbo({4, 4});
    auto elsewhere = renderer->CreateFbo({4, 4});
    auto blender = std::make_shared<BlendProcessor>();
    auto red = solidTexture({4, 4}, {1, 0, 0, 1});
    {
        const GlFrame frame;
        blender->copy(target, red, 1.0f); // the renderer now knows target, viewport and scissor
        target->clear();
        leaveCornerDrawState(elsewhere);
        GlState::get().forget();
        blender->copy(target, red, 1.0f);
    }
    glDisable(GL_SCISSOR_TEST);
    int covered = 0;
    for (const Rgba8& p : testing_support::readPixels(idOf(target), 0, 0, 4, 4))
        covered += p == Rgba8{255, 0, 0, 255} ? 1 : 0;
    EXPECT_EQ(covered, 16);
}

// A pass whose colour is its uniforms: "tint" times the picture on "tex0",
// plus "lift". "gain" is never set: it keeps its initialiser.
std::shared_ptr<Shader> tintShader(Renderer& renderer)
{
    return renderer.CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), R"(#version 150
uniform sampler2D tex0;
uniform vec4 tint;
uniform float lift;
uniform float gain = 1.0;
in vec2 texCoord0;
out vec4 outColor;
void main() { outColor = texture(tex0, texCoord0) * tint * gain + vec4(lift); }
)");
}

GLuint programOf(const std::shared_ptr<Shader>& shader)
{
    return static_cast<const OpenGLShader&>(*shader).getProgram();
}

class Frames : public RendererTest {};

// Every kind of draw, in an order that changes each piece of state back and
// forth, gives the same pixels inside a frame as outside one.
TEST_F(Frames, DrawsGiveThePixelsTheyGiveOutsideAFrame)
{
    const auto draw = [&] {
        auto a = renderer->CreateFbo({4, 4});
        auto b = renderer->CreateFbo({8, 8}); // another viewport
        auto c = renderer->CreateFbo({4, 4});
        auto grey = solidTexture({4, 4}, {0.5f, 0.5f, 0.5f, 1});
        ShaderProcessor first(tintShader(*renderer)), second(tintShader(*renderer));
        BlendProcessor blender;
        PolygonProcessor polygon;
        first.setTexture("tex0", grey);
        first.setUniform("tint", vec4{1, 0, 0, 1});
        second.setTexture("tex0", grey);
        second.setUniform("tint", vec4{0, 1, 0, 1});
        second.setUniform("lift", 0.25f);

        first.process(a); // program, no blending
        polygon.setColor({0, 0, 1, 1});
        polygon.draw(a, {{0, 0}, {1, 0}, {1, 1}}, {0, 1, 2}); // blending on, a program of its own
        second.process(b); // same program as the first, other values
        blender.add(b, a->getTexture(), {8, 8}, false, 0.5f);
        blender.over(c, b->getTexture(), {4, 4}, true, 1.0f);
        first.process(a); // back to the first's values
        blender.copy(c, a->getTexture(), {2, 2}, false, 1.0f); // a clear, blending on again
        b->blit(c, {0, 0, 8, 8}, {2, 2, 4, 4});
        std::vector<Rgba8> pixels;
        for (const auto& target : {a, b, c})
            for (const Rgba8& p :
                 testing_support::readPixels(idOf(target), 0, 0, target->getWidth(), target->getHeight()))
                pixels.push_back(p);
        return pixels;
    };
    const auto outside = draw();
    std::vector<Rgba8> inside;
    {
        const GlFrame frame;
        inside = draw();
    }
    EXPECT_EQ(inside, outside);
    EXPECT_EQ(outside[0], (Rgba8{128, 0, 0, 255})); // the first's tint, after the second drew
}

TEST_F(Frames, ProcessorsOfOneShaderShareItsProgramButNotTheirValues)
{
    auto shader = tintShader(*renderer);
    EXPECT_EQ(programOf(tintShader(*renderer)), programOf(shader));

    auto white = solidTexture({2, 2}, {1, 1, 1, 1});
    auto target = renderer->CreateFbo({2, 2});
    ShaderProcessor lifted(shader), plain(shader);
    lifted.setTexture("tex0", white);
    lifted.setUniform("tint", vec4{0, 0, 0, 1});
    lifted.setUniform("lift", 0.5f);
    plain.setTexture("tex0", white);
    plain.setUniform("tint", vec4{0, 0, 1, 1});
    const GlFrame frame;
    lifted.process(target);
    EXPECT_EQ(pixel(target, 0, 0), (Rgba8{128, 128, 128, 255}));
    // "lift" was never set on this one: its initial zero, as in a program of its own.
    plain.process(target);
    EXPECT_EQ(pixel(target, 0, 0), (Rgba8{0, 0, 255, 255}));
    lifted.process(target);
    EXPECT_EQ(pixel(target, 0, 0), (Rgba8{128, 128, 128, 255}));
}

TEST_F(Frames, AProgramGoesWithItsLastHolderAndOtherSourcesGetAnother)
{
    auto shader = tintShader(*renderer);
    const GLuint program = programOf(shader);
    // An edited file: other sources, so another program beside the first.
    auto edited = renderer->CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"),
                                                   "#version 150\nout vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n");
    EXPECT_NE(programOf(edited), program);
    shader.reset();
    EXPECT_FALSE(glIsProgram(program));
}

TEST_F(Frames, ErrorsAreReadOncePerFrameAndNameTheLastOperation)
{
    LogCapture log;
    setGlErrorChecks(GlErrorChecks::OncePerFrame);
    auto target = renderer->CreateFbo({2, 2});
    {
        const GlFrame frame;
        glBindTexture(0x1234, 0); // GL_INVALID_ENUM
        target->clear();
        EXPECT_TRUE(log.lines.empty());
    }
    setGlErrorChecks(GlErrorChecks::EveryOperation);
    EXPECT_EQ(log.lines, std::vector<std::string>{"glGetError flag set: GL_INVALID_ENUM after clear"});
}

class Samplers : public RendererTest {};

TEST_F(Samplers, OneWithoutAPictureReadsBlackNotUnitZero)
{
    // "a" sorts first, so its picture lands on unit 0, where an unset "b" would read.
    ShaderProcessor pass(renderer->CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), R"(#version 150
uniform sampler2D a;
uniform sampler2D b;
in vec2 texCoord0;
out vec4 outColor;
void main() { outColor = vec4(texture(a, texCoord0).r, texture(b, texCoord0).r, 0.0, 1.0); }
)"));
    auto target = renderer->CreateFbo({2, 2});
    pass.setTexture("a", solidTexture({1, 1}, {1, 0, 0, 1}));
    pass.process(target);
    EXPECT_EQ(pixel(target, 1, 1), (Rgba8{255, 0, 0, 255}));
    glActiveTexture(GL_TEXTURE0);
}

// The pixel unpack state an upload reads, and the pixel-unpack buffer.
struct UnpackState {
    GLint values[9] = {};
    bool operator==(const UnpackState& o) const { return std::equal(std::begin(values), std::end(values), o.values); }
};

const GLenum unpackParameters[8] = {
    GL_UNPACK_ALIGNMENT,    GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS,
    GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST,
};

std::ostream& operator<<(std::ostream& os, const UnpackState& s)
{
    os << "{alignment " << s.values[0] << ", row length " << s.values[1] << ", skip rows " << s.values[2]
       << ", skip pixels " << s.values[3] << ", image height " << s.values[4] << ", skip images " << s.values[5]
       << ", swap bytes " << s.values[6] << ", lsb first " << s.values[7] << ", unpack buffer " << s.values[8] << "}";
    return os;
}

UnpackState unpackState()
{
    UnpackState state;
    for (int i = 0; i < 8; ++i)
        glGetIntegerv(unpackParameters[i], &state.values[i]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &state.values[8]);
    return state;
}

void setUnpackState(const UnpackState& state)
{
    for (int i = 0; i < 8; ++i)
        glPixelStorei(unpackParameters[i], state.values[i]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(state.values[8]));
}

// A texture's level 0 as RGBA bytes (compressed ones decompressed by GL).
std::vector<Rgba8> texelsOf(GLenum target, GLuint id)
{
    GLint w = 0, h = 0;
    glBindTexture(target, id);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<Rgba8> texels(size_t(w) * size_t(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(target, 0);
    return texels;
}

std::vector<Rgba8> texelsOf(const std::shared_ptr<Texture>& texture)
{
    const auto& gl = static_cast<const OpenGLTexture&>(*texture);
    return texelsOf(gl.getTarget(), gl.getId());
}

// A one-plane DXT1 Hap frame whose blocks all differ.
std::shared_ptr<platform::hap::Frame> hapFrame(int w, int h, uint8_t seed)
{
    auto f = std::make_shared<platform::hap::Frame>();
    f->width = w;
    f->height = h;
    f->dxtWidth = w;
    f->dxtHeight = h;
    f->planeCount = 1;
    f->planes[0].pixelFormat = platform::hap::kPixelDXT1;
    f->planes[0].format = platform::hap::TextureFormat::DXT1;
    f->planes[0].data.resize(size_t(platform::hap::textureDataSize(platform::hap::TextureFormat::DXT1, uint64_t(w), uint64_t(h))));
    for (size_t i = 0; i < f->planes[0].data.size(); ++i)
        f->planes[0].data[i] = uint8_t(seed + i * 37);
    return f;
}

class Uploads : public RendererTest {
protected:
    void TearDown() override
    {
        setUnpackState(defaults);
        glDeleteBuffers(1, &junk);
        RendererTest::TearDown();
    }

    // Every parameter away from its default, and a buffer bound whose bytes an
    // upload would take for its pixels.
    UnpackState unusual()
    {
        if (junk == 0) {
            glGenBuffers(1, &junk);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, junk);
            const std::vector<uint8_t> bytes(1 << 16, 0x9C);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        return UnpackState{{8, 3, 1, 1, 2, 1, GL_TRUE, GL_TRUE, GLint(junk)}};
    }

    const UnpackState defaults{{4, 0, 0, 0, 0, 0, GL_FALSE, GL_FALSE, 0}};
    GLuint junk = 0;
};

// Pixels with a different value in every byte, so any misread shows.
std::vector<uint8_t> ramp(size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(17 + i * 11);
    return out;
}

TEST_F(Uploads, EveryKindLeavesTheUnpackStateAsItFoundItAndReadsItsPixelsRight)
{
    // Each upload returns the texels of what it filled (empty when they are undefined).
    using Upload = std::function<std::vector<Rgba8>()>;
    // 3 pixels a row: rows of RGBA bytes are no multiple of 8.
    const std::vector<uint8_t> bytes = ramp(3 * 2 * 4);
    std::vector<float> floats;
    for (uint8_t b : bytes)
        floats.push_back(b / 255.0f);
    // 16 bytes a row of which 12 are pixels, and 13 a row (no whole pixels).
    const std::vector<uint8_t> padded = ramp(16 * 2), odd = ramp(13 * 2);
    FrameTexture frameTexture;
    HapPixelBufferTexture hap;
    const std::pair<const char*, Upload> cases[] = {
        {"empty texture", [] {
             OpenGLTexture texture({3, 2}, TextureFormat{});
             return std::vector<Rgba8>{};
         }},
        {"8-bit RGBA", [&] {
             OpenGLTexture texture(bytes.data(), GL_RGBA, {3, 2}, TextureFormat{});
             return texelsOf(GL_TEXTURE_2D, texture.getId());
         }},
        {"8-bit BGRA", [&] {
             OpenGLTexture texture(bytes.data(), GL_BGRA, {3, 2}, TextureFormat{});
             return texelsOf(GL_TEXTURE_2D, texture.getId());
         }},
        {"float RGBA", [&] {
             OpenGLTexture texture(floats.data(), GL_RGBA, {3, 2}, TextureFormat{false, true});
             return texelsOf(GL_TEXTURE_2D, texture.getId());
         }},
        {"image", [&] {
             juce::Image image(juce::Image::RGB, 3, 2, true);
             image.setPixelAt(1, 0, juce::Colour(10, 20, 30));
             image.setPixelAt(2, 1, juce::Colour(200, 100, 50));
             const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readOnly);
             return texelsOf(renderer->CreateTextureFromImage(bitmap));
         }},
        {"movie frame with padded rows", [&] {
             return texelsOf(renderer->CreateTexture(PixelFrame{padded.data(), 3, 2, 16}));
         }},
        {"movie frame with rows of no whole pixels", [&] {
             return texelsOf(renderer->CreateTexture(PixelFrame{odd.data(), 3, 2, 13}));
         }},
        {"movie frame given by rows", [&] {
             return texelsOf(renderer->CreateTexture(PixelFrame(3, 2, [&](int32_t first, int32_t, int32_t& stride) {
                 stride = 16;
                 return static_cast<const void*>(padded.data() + 16 * first);
             })));
         }},
        {"movie frame refilling a pooled texture", [&] {
             renderer->CreateTexture(PixelFrame{bytes.data(), 3, 2, 12}).reset();
             return texelsOf(renderer->CreateTexture(PixelFrame{padded.data(), 3, 2, 16}));
         }},
        {"live frame refilling its texture", [&] {
             frameTexture.upload(PixelFrame{bytes.data(), 3, 2, 12});
             return texelsOf(frameTexture.upload(PixelFrame{padded.data(), 3, 2, 16}));
         }},
        {"Hap frame", [&] {
             HapPixelBufferTexture fresh;
             fresh.setDecodedFrame(hapFrame(8, 8, 1));
             return texelsOf(GL_TEXTURE_2D, fresh.textureName(0));
         }},
        {"Hap frame refilling its texture", [&] {
             hap.setDecodedFrame(hapFrame(8, 8, 1));
             hap.setDecodedFrame(hapFrame(8, 8, 2));
             return texelsOf(GL_TEXTURE_2D, hap.textureName(0));
         }},
    };
    for (const auto& [name, upload] : cases) {
        setUnpackState(defaults);
        const auto expected = upload();
        EXPECT_EQ(unpackState(), defaults) << name;

        const UnpackState before = unusual();
        setUnpackState(before);
        const auto uploaded = upload();
        const UnpackState after = unpackState();
        setUnpackState(defaults);
        EXPECT_EQ(after, before) << name;
        EXPECT_EQ(uploaded, expected) << name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << name;
    }
}

} // namespace
