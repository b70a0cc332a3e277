/*
 * Checks the OpenGL and EGL ground the other graphics code stands on, without a window: the
 * context's version, drawing into a texture, EGL error texts and context sharing between threads.
 * The GlTest cases rely on the fixture for a current context, while the error text case needs none
 * and so is a plain TEST.
 */
#include "platform/gl/EglError.h"
#include "tests/support/GlTest.h"
#include "tests/support/SharedContextProbe.h"

#include <epoxy/gl.h>

#include <cstring>

using testing_support::GlTest;
using testing_support::Rgba8;

TEST_F(GlTest, ContextIsCoreProfileOf32OrNewer)
{
    GLint major = 0, minor = 0, mask = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    // Folds the version into one number: 3.2 gives 32 and 4.1 gives 41, so a higher major version
    // passes whatever its minor one.
    EXPECT_GE(major * 10 + minor, 32);
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(GlTest, ClearedFrameBufferReadsBackItsColour)
{
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    glViewport(0, 0, 8, 4);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // 0.5 falls between two 8-bit values (0.5 x 255 = 127.5), so green may read back as 127 or
    // 128; hence the tolerance of 1.
    for (const auto& p : testing_support::readPixels(framebuffer, 0, 0, 8, 4))
        EXPECT_TRUE(testing_support::near(p, Rgba8{255, 128, 0, 255}, 1)) << p;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// EGL's error codes are hexadecimal constants: the text names the code and
// shows it in hexadecimal, so it can be looked up in EGL's headers.
TEST(EglErrorTest, NamesTheCodeAndShowsItInHexadecimal)
{
    struct Case {
        EGLint code;
        const char* text;
    };
    const Case cases[] = {
        {EGL_SUCCESS, "EGL_SUCCESS (0x3000)"},
        {EGL_BAD_DISPLAY, "EGL_BAD_DISPLAY (0x3008)"},
        {EGL_BAD_MATCH, "EGL_BAD_MATCH (0x3009)"},
        {EGL_CONTEXT_LOST, "EGL_CONTEXT_LOST (0x300E)"},
        {0x300F, "0x300F"}, // past the table
        {0x1234, "0x1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::eglErrorText(c.code), c.text);

    // A call that really fails: the exception carries the code EGL gave.
    ASSERT_FALSE(eglInitialize(EGL_NO_DISPLAY, nullptr, nullptr));
    // EGL keeps the last error per thread and the next EGL call replaces it, so no other EGL call
    // may come between the failing one and this line.
    EXPECT_STREQ(platform::eglFailure("eglInitialize").what(), "EGL: eglInitialize failed: EGL_BAD_DISPLAY (0x3008)");
}

TEST_F(GlTest, AContextSharingTheCurrentOneFillsTexturesOnAnotherThread)
{
    std::string error;
    EXPECT_EQ(testing_support::fillOnAnotherThread({10, 20, 30, 40}, error), (std::array<uint8_t, 4>{10, 20, 30, 40}))
        << error;

    // A current context belongs to one thread, so a new thread starts without one even though the
    // fixture's is current here. The join keeps the check inside this test, and a std::thread
    // destroyed unjoined would end the program.
    std::thread([] {
        std::string none;
        EXPECT_FALSE(platform::EglSharedContext::shareCurrent(none));
        EXPECT_EQ(none, "no EGL context is current");
    }).join();
}
