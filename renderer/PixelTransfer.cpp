/*
 * Moves pixels both ways between GL and client memory. Reading back is split in two: start queues
 * a copy into one buffer of a ring and fences it, and a finish call in the same or a later frame
 * polls the fences and maps the newest completed buffer. Uploading refills one texture for as long
 * as the frame size stays.
 */
#include "renderer/PixelTransfer.h"

#include "renderer/ContextLifetime.h"
#include "renderer/FrameTexturePool.h"
#include "renderer/GlError.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLTexture.h"

#include <epoxy/gl.h>

namespace kestrava::lumaweave {

// A non-null fence marks a read in flight; drop frees the slot for another read but keeps its
// buffer and capacity. The order grows with each start, so a smaller one is an older read.
struct PixelReadback::Slot {
    GLuint buffer = 0;
    GLsync fence = nullptr;
    ivec2 size{0, 0};
    size_t capacity = 0;
    uint64_t order = 0;

    bool pending() const { return fence != nullptr; }
    void drop()
    {
        glDeleteSync(fence);
        fence = nullptr;
    }
};

// Only the slots are allocated here; each GL buffer is made when start first uses its slot.
PixelReadback::PixelReadback() : slots(new Slot[ringSize]) {}

PixelReadback::~PixelReadback()
{
    if (AbandonGlObjects::active())
        return;
    for (int i = 0; i < ringSize; ++i) {
        if (slots[i].pending())
            slots[i].drop();
        if (slots[i].buffer != 0)
            glDeleteBuffers(1, &slots[i].buffer);
    }
}

void PixelReadback::start(const std::shared_ptr<Fbo>& source)
{
    GlErrorScope scope("read-back");
    Slot* slot = nullptr;
    Slot* oldest = nullptr;
    // One walk finds the first free slot and the oldest read in flight. If no slot is free, all
    // are pending, so oldest cannot be null below. The wait is capped at 100000000 ns, a tenth of
    // a second.
    for (int i = 0; i < ringSize; ++i) {
        if (!slots[i].pending() && slot == nullptr)
            slot = &slots[i];
        if (slots[i].pending() && (oldest == nullptr || slots[i].order < oldest->order))
            oldest = &slots[i];
    }
    if (slot == nullptr) {
        // The GPU is ringSize frames behind: wait for the oldest read and drop it.
        glClientWaitSync(oldest->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000);
        oldest->drop();
        slot = oldest;
    }

    const auto& fbo = static_cast<const OpenGLFbo&>(*source);
    // Four bytes per pixel: 1920x1080 needs 8294400. Rows of width * 4 bytes already meet the pack
    // alignment of 4, so there is no padding and finish can pass size.x * 4 as the stride.
    const size_t bytes = size_t(fbo.getWidth()) * size_t(fbo.getHeight()) * 4;
    if (slot->buffer == 0)
        glGenBuffers(1, &slot->buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot->buffer);
    if (slot->capacity != bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
        slot->capacity = bytes;
    }
    GlState::get().bindReadFramebuffer(fbo.getId());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer, and the call need
    // not wait for the pixels.
    glReadPixels(0, 0, fbo.getWidth(), fbo.getHeight(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot->size = fbo.getSize();
    slot->order = ++started;
    // The fence must reach the GPU, or a later zero-timeout check never sees it signalled.
    glFlush();
}

// If reads 4 and 5 have finished and 6 has not, 5 is handed out, 4 is dropped and 6 stays for a
// later call. The rows are valid only while `use` runs, as the buffer is unmapped right after. If
// mapping fails the result is false and that read is lost.
bool PixelReadback::finish(const Use& use)
{
    GlErrorScope scope("read-back");
    Slot* newest = nullptr;
    for (int i = 0; i < ringSize; ++i) {
        Slot& slot = slots[i];
        if (!slot.pending())
            continue;
        const GLenum state = glClientWaitSync(slot.fence, 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED)
            continue;
        if (newest == nullptr || slot.order > newest->order)
            newest = &slot;
    }
    if (newest == nullptr)
        return false;
    for (int i = 0; i < ringSize; ++i)
        if (slots[i].pending() && slots[i].order < newest->order)
            slots[i].drop(); // finished too, since fences signal in order
    newest->drop();

    glBindBuffer(GL_PIXEL_PACK_BUFFER, newest->buffer);
    const auto* rows = static_cast<const uint8_t*>(
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(newest->capacity), GL_MAP_READ_BIT));
    if (rows != nullptr) {
        use(rows, newest->size, newest->size.x * 4);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return rows != nullptr;
}

// The first frame and any change of size go through CreateTexture, which receives the frame
// itself, so no refill follows. Otherwise the texture is bound first, because
// fillBoundFrameTexture writes to the bound one.
std::shared_ptr<Texture> FrameTexture::upload(const PixelFrame& frame)
{
    if (!isUploadable(frame))
        return texture;
    if (!texture || texture->getSize() != ivec2{frame.width, frame.height}) {
        if (auto made = Renderer::get()->CreateTexture(frame))
            texture = made;
        return texture;
    }
    GlErrorScope scope("frame upload");
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<const OpenGLTexture&>(*texture).getId());
    fillBoundFrameTexture(frame, false);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return texture;
}

} // namespace kestrava::lumaweave
