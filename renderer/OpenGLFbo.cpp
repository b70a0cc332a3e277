/*
 * Makes, clears and copies framebuffers that carry one colour texture. Both constructors follow
 * the same path: bind the framebuffer, settle the texture at colour attachment 0, check
 * completeness, clear to opaque black, then bind 0 again. Bindings and the clear colour go through
 * GlState, so the destructor reports a deletion there too. The blits and clear() hand the id and
 * size to the shared render target helpers and leave the resulting bindings in place.
 */
#include "renderer/OpenGLFbo.h"

#include "foundation/Log.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/RenderTarget.h"

#include <epoxy/gl.h>

using kestrava::foundation::diagnostic;

namespace kestrava::lumaweave {

namespace {
const char* incompleteReason(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "Framebuffer incomplete: incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "Framebuffer incomplete: missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "Framebuffer incomplete: missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "Framebuffer incomplete: missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "Unsupported framebuffer format";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "Framebuffer incomplete: incomplete multisample";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "Framebuffer incomplete: not all attached images are layered";
    default: return "Framebuffer invalid: unknown reason";
    }
}

// An incomplete target is reported and handed out all the same.
void checkCompleteness()
{
    // Looks at whichever framebuffer is bound to GL_FRAMEBUFFER, so the caller has to bind the one
    // it means first.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        diagnostic() << incompleteReason(status);
}

void clearTo(uint32_t framebuffer, const ivec2& size, float alpha)
{
    // glClear writes to the framebuffer bound for drawing, so the bind has to come first. The
    // constructors pass alpha 1 for opaque black, clear() passes 0 for transparent black.
    bindRenderTarget(framebuffer, size);
    GlState::get().clearColor({0, 0, 0, alpha});
    glClear(GL_COLOR_BUFFER_BIT);
}
} // namespace

OpenGLFbo::OpenGLFbo(const ivec2& size, const TextureFormat& format)
    : width(size.x), height(size.y), texture(std::make_shared<OpenGLTexture>(size, format))
{
    GlErrorScope scope("target creation");
    glGenFramebuffers(1, &id);
    GlState::get().bindFramebuffer(id);
    // Attaches mip level 0 to the currently bound framebuffer. The attachment and the draw buffer
    // are both stored in that framebuffer, so later draws need not set them again.
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->getId(), 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    checkCompleteness();
    clearTo(id, size, 1);
    GlState::get().bindFramebuffer(0);
}

OpenGLFbo::OpenGLFbo(uint32_t framebuffer, const ivec2& size, bool external_)
    : id(framebuffer), width(size.x), height(size.y), external(external_)
{
    GlErrorScope scope("target creation");
    GlState::get().bindFramebuffer(id);
    GLint attached = -1;
    // Asks the framebuffer which texture it already carries, so the caller hands over just the
    // framebuffer id.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    texture = std::make_shared<OpenGLTexture>(GL_TEXTURE_RECTANGLE, uint32_t(attached), true);
    // The wrapping texture unbinds; the framebuffer stays bound for the check.
    checkCompleteness();
    clearTo(id, size, 1);
    GlState::get().bindFramebuffer(0);
}

OpenGLFbo::~OpenGLFbo()
{
    // An external framebuffer belongs to whoever made it, and abandoned GL objects must not be
    // touched. GlState is told before the deletion because GL unbinds a deleted framebuffer by
    // itself and may give its number to a new one.
    if (id != 0 && !external && !AbandonGlObjects::active()) {
        GlState::get().deletingFramebuffer(id);
        glDeleteFramebuffers(1, &id);
    }
}

void OpenGLFbo::blit(const std::shared_ptr<Fbo>& dst)
{
    blit(dst, getBounds(), dst->getBounds());
}

void OpenGLFbo::blit(const std::shared_ptr<Fbo>& dst, const IntRect& sourceArea, const IntRect& destinationArea)
{
    GlErrorScope scope("blit");
    // An unchecked cast: dst must be non-null and an OpenGLFbo.
    const auto& destination = static_cast<OpenGLFbo&>(*dst);
    blitRenderTarget(id, sourceArea, destination.getId(), destination.getSize(), destinationArea);
}

// The target stays bound: the next draw is nearly always into it, and a
// switch away and back splits the clear and the draw into two passes over
// the target on tiling and software rasterisers.
uint64_t OpenGLFbo::drawStamp() const { return GlState::get().drawStamp(id); }

void OpenGLFbo::clear()
{
    GlErrorScope scope("clear");
    clearTo(id, getSize(), 0);
}

} // namespace kestrava::lumaweave
