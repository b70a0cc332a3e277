/*
 * Gives tests a current OpenGL context and the means to read and compare pixels. The fixture
 * creates the shared context before a suite's first test, then makes it current and clears old
 * errors before each test, so an error found in TearDown belongs to that test.
 */
#include "tests/support/GlTest.h"

#include "platform/gl/EglHeadlessContext.h"
#include "renderer/GlError.h"

#include <cstdlib>
#include <memory>
#include <ostream>

namespace testing_support {

namespace {
platform::EglHeadlessContext& sharedContext()
{
    // Made once and kept for the process: Mesa's teardown at exit is not worth racing.
    static auto* context = new platform::EglHeadlessContext();
    return *context;
}
} // namespace

std::ostream& operator<<(std::ostream& os, const Rgba8& p)
{
    // Cast to int, since a uint8_t would print as a character.
    return os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

std::vector<Rgba8> readPixels(unsigned framebuffer, int x, int y, int width, int height)
{
    std::vector<Rgba8> pixels(size_t(width) * size_t(height));
    GLint previous = 0;
    // The caller's read binding is put back afterwards; the pack alignment is not, and stays 1.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return pixels;
}

Rgba8 readPixel(unsigned framebuffer, int x, int y)
{
    return readPixels(framebuffer, x, y, 1, 1).front();
}

bool near(const Rgba8& a, const Rgba8& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

void makeTestContextCurrent()
{
    sharedContext().makeCurrent();
}

void GlTest::SetUpTestSuite()
{
    sharedContext();
}

void GlTest::SetUp()
{
    // Tests report a GL error at the operation that raised it.
    kestrava::lumaweave::setGlErrorChecks(kestrava::lumaweave::GlErrorChecks::EveryOperation);
    makeTestContextCurrent();
    // Needs the context to be current. One call may return just one of several recorded errors,
    // hence the loop.
    while (glGetError() != GL_NO_ERROR) {}
}

void GlTest::TearDown()
{
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a GL error was left behind";
}

} // namespace testing_support
