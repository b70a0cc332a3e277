/*
 * Fills a second GL context with known objects and state, then checks that they are still as they
 * were made. The constructor leaves the last object of each kind bound, and expectUntouched
 * compares against those objects and the same viewport and scissor numbers, so the two must be
 * changed together.
 */
#include "tests/support/OtherGlContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace testing_support {

namespace {
GLuint largest(const std::vector<GLuint>& names)
{
    return names.empty() ? 0 : *std::max_element(names.begin(), names.end());
}

bool containsAll(const std::vector<GLuint>& all, const std::vector<GLuint>& wanted)
{
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](GLuint name) { return std::find(all.begin(), all.end(), name) != all.end(); });
}
} // namespace

size_t GlNames::existing() const
{
    size_t n = 0;
    for (const GLuint f : framebuffers)
        n += glIsFramebuffer(f) == GL_TRUE;
    for (const GLuint t : textures)
        n += glIsTexture(t) == GL_TRUE;
    return n;
}

OtherGlContext::OtherGlContext(const GlNames& names)
{
    // Sized by the largest name, not by how many there are: for textures 2 and 5, five are made,
    // which takes in both when numbering starts at 1. At least one of each kind is made, since
    // expectUntouched calls back() on both lists.
    own.textures.resize(std::max<GLuint>(largest(names.textures), 1));
    own.framebuffers.resize(std::max<GLuint>(largest(names.framebuffers), 1));
    glGenTextures(GLsizei(own.textures.size()), own.textures.data());
    for (const GLuint t : own.textures)
        glBindTexture(GL_TEXTURE_2D, t); // a name becomes an object when first bound
    glGenFramebuffers(GLsizei(own.framebuffers.size()), own.framebuffers.data());
    for (const GLuint f : own.framebuffers)
        glBindFramebuffer(GL_FRAMEBUFFER, f);
    glViewport(3, 4, 5, 6);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glEnable(GL_BLEND);
}

bool OtherGlContext::covers(const GlNames& names) const
{
    return containsAll(own.textures, names.textures) && containsAll(own.framebuffers, names.framebuffers);
}

void OtherGlContext::expectUntouched() const
{
    EXPECT_EQ(own.existing(), own.count());
    GLint texture = 0, framebuffer = 0;
    // GL sets a binding back to 0 when the bound object is deleted in the current context, so
    // losing the last object shows here as well as in the count.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(GLuint(texture), own.textures.back());
    EXPECT_EQ(GLuint(framebuffer), own.framebuffers.back());
    std::array<GLint, 4> viewport{}, scissor{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    glGetIntegerv(GL_SCISSOR_BOX, scissor.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{3, 4, 5, 6}));
    EXPECT_EQ(scissor, (std::array<GLint, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace testing_support
