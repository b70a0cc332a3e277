/*
 * Checks how textures and framebuffers are made, filled, reused and deleted, by asking GL for
 * their state and pixels. The Textures tests upload raw frames, JUCE images and decoded files
 * through the renderer and read them back with contents(), whose first row is the first one
 * uploaded. The Framebuffers tests clear or blit targets and read them through the framebuffer's
 * id, bottom row first. Tests of error reports install a LogCapture before raising the error,
 * because a GL error flag stays set until something reads it.
 */
#include "RendererTest.h"

#include "renderer/FrameTexturePool.h"
#include "renderer/GlError.h"
#include "renderer/Helpers.h"

#include <juce_graphics/juce_graphics.h>

#include <thread>

namespace {

using namespace kestrava::lumaweave;
using renderer_testing::LogCapture;
using renderer_testing::RendererTest;
using testing_support::Rgba8;

class Textures : public RendererTest {};

TEST_F(Textures, RendererIsCurrentUntilReplaced)
{
    EXPECT_EQ(Renderer::get(), renderer.get());
    auto replacement = std::make_unique<OpenGLRenderer>();
    // The older renderer goes while the newer one is current. Its destructor must leave the
    // current pointer alone unless it still points to itself, or the next check would find null.
    renderer.reset();
    EXPECT_EQ(Renderer::get(), replacement.get());
    // Destroyed through the base, as its owner may hold it.
    std::unique_ptr<Renderer> owner = std::move(replacement);
    owner.reset();
    EXPECT_EQ(Renderer::get(), nullptr);
}

TEST_F(Textures, FormatsAndTexCoordRects)
{
    struct Case {
        TextureFormat format;
        GLint internalFormat;
        FloatRect texCoords;
    };
    // The first flag of a format flips the texture and the second makes it float. Flipping shows
    // only in the coordinates, where top and bottom change places: y runs from 1 to 0 instead of 0
    // to 1.
    const Case cases[] = {
        {{false, false}, GL_RGBA, {0, 0, 1, 1}},
        {{true, false}, GL_RGBA, {0, 1, 1, 0}},
        {{false, true}, GL_RGBA32F, {0, 0, 1, 1}},
        {{true, true}, GL_RGBA32F, {0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        OpenGLTexture texture({7, 5}, c.format);
        EXPECT_EQ(texture.getTarget(), GLuint(GL_TEXTURE_2D));
        EXPECT_EQ(texture.isFloat(), c.format.floatingPoint);
        EXPECT_EQ(texture.getSize(), (ivec2{7, 5}));
        EXPECT_EQ(texture.getBounds(), IntRect(0, 0, 7, 5));
        EXPECT_EQ(texture.getTexCoordRect(), c.texCoords);
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        // The format is asked of GL itself, so the test sees the storage really made and not just
        // what isFloat() reports.
        GLint internalFormat = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(internalFormat, c.internalFormat);
    }
}

TEST_F(Textures, FrameTextureIsAFlippedRectangleHonouringTheStride)
{
    // 3 x 2 BGRA pixels with 4 bytes of padding after each row (and a stride
    // that is no multiple of 4 in the second case).
    for (int stride : {16, 13}) {
        // The padding is filled with 0xEE so that an upload which runs into it shows up as a wrong
        // colour.
        std::vector<uint8_t> bytes(size_t(stride) * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Every pixel gets its own value. With stride 13, x = 2 and y = 1 the pixel starts
                // at byte 13 + 8 = 21 and holds 20, 101, 200, 255 as BGRA, which must read back as
                // RGBA 200, 101, 20, 255.
                uint8_t* p = bytes.data() + y * stride + x * 4;
                p[0] = uint8_t(10 * x), p[1] = uint8_t(100 + y), p[2] = 200, p[3] = 255;
            }
        auto texture = renderer->CreateTexture(PixelFrame{bytes.data(), 3, 2, stride});
        ASSERT_TRUE(texture);
        const auto& gl = static_cast<const OpenGLTexture&>(*texture);
        EXPECT_EQ(gl.getTarget(), GLuint(GL_TEXTURE_RECTANGLE));
        // Rectangle textures are addressed in texels, not from 0 to 1, so the flipped rectangle
        // runs from y = 2 down to 0 and is 3 wide.
        EXPECT_EQ(gl.getTexCoordRect(), FloatRect(0, 2, 3, 0));
        // Rows come back in the order they were given: the flip lies in the coordinates and the
        // stored pixels are not turned over.
        const auto pixels = contents(texture);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixels[size_t(y * 3 + x)], (Rgba8{200, uint8_t(100 + y), uint8_t(10 * x), 255}))
                    << "stride " << stride << " at " << x << "," << y;
    }
    // Unusable frames give a null texture rather than an exception: here one without pixels, then
    // one whose stride of 2 is less than the 4 bytes of its single pixel, then one of zero width.
    EXPECT_FALSE(renderer->CreateTexture(PixelFrame{nullptr, 3, 2, 12}));
    uint8_t one[4] = {};
    EXPECT_FALSE(renderer->CreateTexture(PixelFrame{one, 1, 1, 2}));
    EXPECT_FALSE(renderer->CreateTexture(PixelFrame{one, 0, 1, 4}));
}

// A frame texture let go of is refilled for the next frame of its size; one
// still held is never handed out again.
TEST_F(Textures, FrameTexturesAreReusedBySize)
{
    // The frame only points into the caller's vector, so that vector must outlive the upload and
    // stay unchanged during it.
    const auto frameOf = [](std::vector<uint8_t>& bgra, int w, int h, uint8_t blue) {
        bgra.assign(size_t(w * h * 4), 0);
        for (size_t i = 0; i < bgra.size(); i += 4)
            bgra[i] = blue, bgra[i + 3] = 255;
        return PixelFrame{bgra.data(), w, h, w * 4};
    };
    // Hides the fixture's idOf, which takes framebuffers and not textures.
    const auto idOf = [](const std::shared_ptr<Texture>& t) { return static_cast<const OpenGLTexture&>(*t).getId(); };
    std::vector<uint8_t> a, b, c;
    auto first = renderer->CreateTexture(frameOf(a, 2, 2, 10));
    // The name is noted before the texture is let go of, as it is the only way to recognise the
    // same storage when it comes back.
    const GLuint firstId = idOf(first);
    first.reset();
    auto second = renderer->CreateTexture(frameOf(b, 2, 2, 20));
    EXPECT_EQ(idOf(second), firstId);
    for (const Rgba8& p : contents(second))
        EXPECT_EQ(p, (Rgba8{0, 0, 20, 255}));
    const auto held = renderer->CreateTexture(frameOf(c, 2, 2, 30));
    // The second texture is still held, so none of this size is idle and a new one has to be made.
    EXPECT_NE(idOf(held), firstId);
    const auto otherSize = renderer->CreateTexture(frameOf(c, 3, 2, 30));
    EXPECT_EQ(otherSize->getSize(), (ivec2{3, 2}));
    // Two more uploads have happened since, and the held texture must still show its own blue of
    // 20.
    EXPECT_EQ(contents(second).front(), (Rgba8{0, 0, 20, 255}));

    std::vector<std::shared_ptr<Texture>> many;
    // Each width occurs once, so none of these can refill another. Letting go of them all offers
    // the pool four more than it may keep.
    for (int w = 1; w <= int(FrameTexturePool::maxIdle) + 4; ++w)
        many.push_back(renderer->CreateTexture(frameOf(c, w, 1, 40)));
    many.clear();
    EXPECT_EQ(renderer->getFrameTexturePool().idleCount(), FrameTexturePool::maxIdle);
    // Once no clip refills them, the frames that follow delete them.
    renderer->FlushTextureCache();
    EXPECT_EQ(renderer->getFrameTexturePool().idleCount(), FrameTexturePool::maxIdle) << "idle only just now";
    // sleep_for lasts at least as long as asked, so at the second flush every idle texture has
    // reached the end of its life.
    std::this_thread::sleep_for(FrameTexturePool::idleLife);
    renderer->FlushTextureCache();
    EXPECT_EQ(renderer->getFrameTexturePool().idleCount(), 0u);
}

TEST_F(Textures, ImagesOfEveryJucePixelFormat)
{
    struct Case {
        juce::Image::PixelFormat format;
        juce::Colour colour;
        Rgba8 expected;
    };
    // Expected values are the bytes GL holds. RGB images gain an alpha of 255, and a single
    // channel is spread over all four, so coverage 128 reads as 128 in each, which is
    // premultiplied white.
    const Case cases[] = {
        // Width 3 gives RGB rows of 9 bytes padded to 12.
        {juce::Image::RGB, juce::Colour(10, 20, 30), {10, 20, 30, 255}},
        {juce::Image::ARGB, juce::Colour(200, 100, 50), {200, 100, 50, 255}},
        // JUCE keeps ARGB premultiplied.
        {juce::Image::ARGB, juce::Colour::fromRGBA(200, 100, 50, 0), {0, 0, 0, 0}},
        {juce::Image::SingleChannel, juce::Colour::fromRGBA(255, 255, 255, 128), {128, 128, 128, 128}},
    };
    for (const auto& c : cases) {
        juce::Image image(c.format, 3, 2, true);
        image.clear(image.getBounds(), c.colour);
        // One distinct pixel shows that rows are not mixed up.
        image.setPixelAt(2, 1, juce::Colours::white);
        // Made after the drawing above, and alive until the upload has read the pixels through it.
        juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::readOnly);
        auto texture = renderer->CreateTextureFromImage(bitmap);
        const auto& gl = static_cast<const OpenGLTexture&>(*texture);
        EXPECT_EQ(gl.getSize(), (ivec2{3, 2}));
        EXPECT_EQ(gl.getTexCoordRect(), FloatRect(0, 1, 1, 0));
        const auto pixels = contents(texture);
        // The white pixel at (2, 1) has index 1 * 3 + 2 = 5, the last one, so the five before it
        // keep the clear colour.
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(pixels[i], c.expected) << "format " << int(c.format) << " pixel " << i;
        EXPECT_EQ(pixels[5], (Rgba8{255, 255, 255, 255})) << "format " << int(c.format);
    }
}

TEST_F(Textures, DecodedJpegAndOpaquePngUpload)
{
    juce::Image picture(juce::Image::RGB, 5, 3, true);
    picture.clear(picture.getBounds(), juce::Colour(40, 160, 220));
    for (const bool jpeg : {true, false}) {
        juce::MemoryOutputStream encoded;
        if (jpeg) {
            juce::JPEGImageFormat format;
            format.setQuality(1.0f);
            ASSERT_TRUE(format.writeImageToStream(picture, encoded));
        } else {
            juce::PNGImageFormat format;
            ASSERT_TRUE(format.writeImageToStream(picture, encoded));
        }
        // JUCE picks the decoder from the data itself, and an image it cannot decode comes back
        // invalid.
        const juce::Image decoded = juce::ImageFileFormat::loadFrom(encoded.getData(), encoded.getDataSize());
        ASSERT_TRUE(decoded.isValid());
        juce::Image::BitmapData bitmap(decoded, juce::Image::BitmapData::readOnly);
        auto texture = renderer->CreateTextureFromImage(bitmap);
        // PNG is lossless and must match exactly. JPEG rounds in its colour conversion, but a flat
        // picture has no edges to smear, so 4 per channel is enough room.
        for (const auto& p : contents(texture))
            EXPECT_TRUE(testing_support::near(p, {40, 160, 220, 255}, jpeg ? 4 : 0)) << (jpeg ? "jpeg " : "png ") << p;
    }
}

class Framebuffers : public RendererTest {};

TEST_F(Framebuffers, NewTargetsAreOpaqueBlackAndClearToTransparent)
{
    auto fbo = renderer->CreateFbo({4, 3});
    auto floatFbo = renderer->CreateFloatFbo({4, 3});
    auto flipped = renderer->CreateFbo({4, 3}, TextureFormat{true, false});
    EXPECT_FALSE(fbo->isFloat());
    EXPECT_TRUE(floatFbo->isFloat());
    EXPECT_EQ(fbo->getBounds(), IntRect(0, 0, 4, 3));
    // A target is not flipped unless asked, unlike textures made from frames and images, which
    // arrive top row first.
    EXPECT_EQ(static_cast<const OpenGLTexture&>(*fbo->getTexture()).getTexCoordRect(), FloatRect(0, 0, 1, 1));
    EXPECT_EQ(static_cast<const OpenGLTexture&>(*flipped->getTexture()).getTexCoordRect(), FloatRect(0, 1, 1, 0));
    // The first read comes before any drawing, so the opaque black is set by creation itself.
    // clear() then takes alpha to 0 as well, and both values are exact in 8-bit and float targets.
    for (const auto& target : {fbo, floatFbo}) {
        for (const auto& p : testing_support::readPixels(idOf(target), 0, 0, 4, 3))
            EXPECT_EQ(p, (Rgba8{0, 0, 0, 255}));
        target->clear();
        for (const auto& p : testing_support::readPixels(idOf(target), 0, 0, 4, 3))
            EXPECT_EQ(p, (Rgba8{0, 0, 0, 0}));
    }
}

// A 2 x 2 target with four distinct pixels (bottom row first).
std::shared_ptr<Fbo> quadrants(OpenGLRenderer& renderer)
{
    auto fbo = renderer.CreateFbo({2, 2});
    const Rgba8 colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*fbo).getId());
    // glClear ignores the viewport but obeys the scissor, so each clear paints one pixel. For i =
    // 2 the box is at (0, 1): blue, at the left of the upper row.
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < 4; ++i) {
        glScissor(i % 2, i / 2, 1, 1);
        glClearColor(colours[i].r / 255.0f, colours[i].g / 255.0f, colours[i].b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Left enabled, the scissor would also cut down later clears and blits to the last pixel's
    // box.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return fbo;
}

TEST_F(Framebuffers, BlitStretchesWholeAndCopiesAreas)
{
    auto source = quadrants(*renderer);
    auto whole = renderer->CreateFbo({4, 4});
    // Each source pixel grows into a 2 x 2 block. Pixel (1, 1) lies beside the meeting point of
    // all four colours, so it stays pure red only if the blit does not smooth.
    source->blit(whole);
    const Rgba8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    struct Case {
        int x, y;
        Rgba8 expected;
    };
    for (const Case& c : {Case{0, 0, red}, Case{1, 1, red}, Case{3, 0, green}, Case{0, 3, blue}, Case{3, 3, white}})
        EXPECT_EQ(pixel(whole, c.x, c.y), c.expected) << c.x << "," << c.y;

    auto area = renderer->CreateFbo({3, 3});
    // A new target is opaque black. Clearing it to transparent gives untouched pixels a value of
    // their own to be checked by.
    area->clear();
    // The rectangles hold edges, not sizes: (1, 1, 2, 2) is the single white pixel at (1, 1), and
    // (0, 2, 1, 3) is the single pixel at (0, 2).
    source->blit(area, IntRect(1, 1, 2, 2), IntRect(0, 2, 1, 3));
    EXPECT_EQ(pixel(area, 0, 2), white);
    EXPECT_EQ(pixel(area, 1, 1), (Rgba8{0, 0, 0, 0}));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(Framebuffers, WrappedFramebufferKeepsItsObjects)
{
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // No pixels are given, so GL leaves the contents undefined. The opaque black read below has to
    // come from the wrapping.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 6, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        // Only the framebuffer's name is passed in. The wrapper has to find the attached texture
        // and its target from GL, as the checks below show.
        auto wrapped = std::make_shared<OpenGLFbo>(framebuffer, ivec2{6, 4}, true);
        EXPECT_EQ(wrapped->getId(), framebuffer);
        const auto& colour = static_cast<const OpenGLTexture&>(*wrapped->getTexture());
        EXPECT_EQ(colour.getId(), texture);
        EXPECT_EQ(colour.getTarget(), GLuint(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(colour.getSize(), (ivec2{6, 4}));
        EXPECT_EQ(colour.getTexCoordRect(), FloatRect(0, 0, 6, 4));
        EXPECT_EQ(testing_support::readPixel(framebuffer, 5, 3), (Rgba8{0, 0, 0, 255}));
    }
    // The wrapper is gone by now, yet both objects must live on: they belong to whoever made them,
    // here the test, which deletes them itself.
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(Framebuffers, OwnedObjectsAreDeletedWithTheirLastHolder)
{
    auto fbo = renderer->CreateFbo({2, 2});
    const GLuint framebuffer = static_cast<OpenGLFbo&>(*fbo).getId();
    // A second holder of the colour texture, so that it outlives the framebuffer it was attached
    // to.
    auto texture = fbo->getTexture();
    const GLuint textureId = static_cast<const OpenGLTexture&>(*texture).getId();
    // The framebuffer goes at once with its only holder, while the texture waits for the reset
    // below. Nothing is kept for reuse here, unlike frame textures.
    fbo.reset();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_TRUE(glIsTexture(textureId));
    texture.reset();
    EXPECT_FALSE(glIsTexture(textureId));
}

TEST_F(Framebuffers, GlErrorsAreLoggedByName)
{
    LogCapture log;
    struct Case {
        GLenum error;
        const char* line;
    };
    // Raise each error, then let the next scoped operation report it.
    glBindTexture(0x1234, 0);
    // The bad bind only sets GL's error flag. This call finds it, logs it and clears it by
    // reading, which is why two errors make exactly two lines.
    renderer->CreateFbo({1, 1});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0);
    renderer->CreateFbo({1, 1})->clear();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "glGetError flag set: GL_INVALID_ENUM");
    EXPECT_EQ(log.lines[1], "glGetError flag set: GL_INVALID_ENUM");

    // Core GL refuses to bind a framebuffer name that glGenFramebuffers never gave out, and
    // reports it as an invalid operation.
    glBindFramebuffer(GL_FRAMEBUFFER, 0xFFFF);
    auto fbo = renderer->CreateFbo({1, 1});
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[2], "glGetError flag set: GL_INVALID_OPERATION");

    // GL_STACK_OVERFLOW stands for codes without a name here: they give an empty string, not null,
    // so the result can go straight into a message.
    for (const Case& c : {Case{GL_INVALID_VALUE, "GL_INVALID_VALUE"}, Case{GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
                          Case{GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
                          Case{GL_STACK_OVERFLOW, ""}, Case{GL_INVALID_OPERATION, "GL_INVALID_OPERATION"}})
        EXPECT_STREQ(glErrorName(c.error), c.line);
}

TEST_F(Framebuffers, IncompleteTargetIsReportedAndStillHandedOut)
{
    LogCapture log;
    // The completeness report is printed to stdout and the GL error goes to JUCE's logger, so both
    // are captured. Stdout is given back before the checks, so that their own output is seen.
    testing::internal::CaptureStdout();
    auto empty = renderer->CreateFbo({0, 0});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(empty);
    // Only the prefix is fixed; what follows it is printed if the check fails.
    EXPECT_EQ(printed.rfind("Framebuffer incomplete: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // Clearing an incomplete target is a GL error: logged, not thrown.
    EXPECT_EQ(log.lines, std::vector<std::string>{"glGetError flag set: GL_INVALID_FRAMEBUFFER_OPERATION"});
}

TEST_F(Framebuffers, NeedsResizeAndFallbacks)
{
    auto fbo = renderer->CreateFbo({4, 3});
    // A target that does not exist has to be made whatever size is asked for, even 0 x 0.
    EXPECT_TRUE(needsResize(nullptr, {0, 0}));
    EXPECT_TRUE(needsResize(nullptr, {4, 3}));
    EXPECT_FALSE(needsResize(fbo, {4, 3}));
    // This check and the next change one dimension each, so a comparison that looks only at width
    // or only at height fails one of them.
    EXPECT_TRUE(needsResize(fbo, {4, 4}));
    EXPECT_TRUE(needsResize(fbo, {3, 3}));

    auto fallback = renderer->CreateFbo({1, 1});
    // A name may be present with no image behind it. That has to give the fallback just as an
    // absent name does, so finding the key is not enough.
    const std::map<std::string, std::shared_ptr<Fbo>> images = {{"tex1", fbo}, {"empty", nullptr}};
    EXPECT_EQ(imageOrFallback(images, "tex1", fallback), fbo);
    EXPECT_EQ(imageOrFallback(images, "empty", fallback), fallback);
    EXPECT_EQ(imageOrFallback(images, "absent", fallback), fallback);
}

} // namespace
