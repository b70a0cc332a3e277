/*
 * Filters GL state calls through a per-thread record, so that within a frame a setter reaches GL
 * when its value differs from the one remembered. Each setter asks changes(), which compares and
 * records, and then makes the GL call itself. GlFrame opens and closes the period in which the
 * record counts, runs the work queued by atFrameEnd and then reads the error flag. Draw stamps
 * live beside the record but outlast the frame, numbered from one counter that never goes back.
 */
#include "renderer/GlState.h"

#include "renderer/GlError.h"

#include <epoxy/gl.h>

#include <initializer_list>

namespace kestrava::lumaweave {

namespace {
bool same(uint32_t a, uint32_t b) { return a == b; }
bool same(bool a, bool b) { return a == b; }
bool same(const ivec2& a, const ivec2& b) { return a == b; }
bool same(const vec4& a, const vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
template <typename T>
bool same(const T& a, const T& b)
{
    return a == b;
}
} // namespace

GlState& GlState::get()
{
    thread_local GlState state;
    return state;
}

// Recording and answering are one step, so a caller that gets true must make the GL call or the
// record is wrong. In a frame, the first viewport of 640x480 is stored and returns true; a second
// one returns false.
template <typename T>
bool GlState::changes(Known<T>& slot, const T& value)
{
    // Outside a frame nothing is stored, so a value set there can't make a later call be skipped.
    if (frameDepth == 0)
        return true;
    if (slot.known && same(slot.value, value))
        return false;
    slot.known = true;
    slot.value = value;
    return true;
}

void GlState::bindFramebuffer(uint32_t framebuffer)
{
    // Stamped before the comparison: a bind that GL needn't see again still announces new drawing,
    // and drawStamp must show it.
    stamp(framebuffer);
    // Both slots are updated before the branches, since testing them in one short-circuited
    // condition could leave the read slot stale. With 5 bound for drawing and 3 for reading,
    // binding 5 sends just the GL_READ_FRAMEBUFFER call.
    const bool draw = changes(drawFramebuffer, framebuffer);
    const bool read = changes(readFramebuffer, framebuffer);
    if (draw && read)
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    else if (draw)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    else if (read)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

void GlState::bindDrawFramebuffer(uint32_t framebuffer)
{
    stamp(framebuffer);
    if (changes(drawFramebuffer, framebuffer))
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

void GlState::bindReadFramebuffer(uint32_t framebuffer)
{
    if (changes(readFramebuffer, framebuffer))
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

void GlState::viewport(const ivec2& size)
{
    if (changes(viewportSize, size))
        glViewport(0, 0, size.x, size.y);
}

void GlState::scissorTest(bool on)
{
    if (changes(scissor, on))
        on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
}

void GlState::scissorBox(const IntRect& box)
{
    if (changes(scissorArea, box))
        glScissor(box.x1, box.y1, box.getWidth(), box.getHeight());
}

void GlState::blending(bool on)
{
    if (changes(blend, on))
        on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
}

void GlState::blendFunction(uint32_t sourceFactor, uint32_t destinationFactor)
{
    // The equation is part of what is known: it is set with the first function.
    if (changes(blendFunc, BlendFunction{sourceFactor, destinationFactor})) {
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(sourceFactor, destinationFactor, sourceFactor, destinationFactor);
    }
}

void GlState::useProgram(uint32_t name)
{
    if (changes(program, name))
        glUseProgram(name);
}

void GlState::activeTexture(uint32_t textureUnit)
{
    if (changes(unit, textureUnit))
        glActiveTexture(GLenum(GL_TEXTURE0 + textureUnit));
}

void GlState::bindVertexArray(uint32_t name)
{
    if (changes(vertexArray, name))
        glBindVertexArray(name);
}

void GlState::clearColor(const vec4& colour)
{
    if (changes(clear, colour))
        glClearColor(colour.x, colour.y, colour.z, colour.w);
}

void GlState::pixelUnpack(int32_t alignment, int32_t rowLength)
{
    if (changes(unpackAlignment, alignment))
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (changes(unpackRowLength, rowLength))
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
}

// Calls GL directly, past the slots pixelUnpack compares with; run inside a frame, it would leave
// those remembered values out of date.
void unpackDefaults()
{
    for (GLenum zero : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT,
                        GL_UNPACK_SKIP_IMAGES, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST})
        glPixelStorei(zero, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GlState::deletingFramebuffer(uint32_t framebuffer)
{
    // Without this a new object given the same name would inherit the old stamp. If name 7 had
    // stamp 12 when deleted, its next stamp is 13 or higher.
    drawStamps.erase(framebuffer);
    if (drawFramebuffer.value == framebuffer)
        drawFramebuffer.known = false;
    if (readFramebuffer.value == framebuffer)
        readFramebuffer.known = false;
}

void GlState::deletingVertexArray(uint32_t name)
{
    if (vertexArray.value == name)
        vertexArray.known = false;
}

void GlState::deletingProgram(uint32_t name)
{
    if (program.value == name)
        program.known = false;
}

void GlState::forget()
{
    forgetBindings();
    drawStamps.clear();
}

// Everything not carried over here falls back to unknown, so a new member that must survive a
// frame boundary has to be added to this list. The depth must stay because forget() may run in an
// open frame, and lastStamp because restarting it would hand out old numbers again.
void GlState::forgetBindings()
{
    GlState known;
    known.frameDepth = frameDepth;
    known.frameEnd.swap(frameEnd);
    known.drawStamps.swap(drawStamps);
    known.lastStamp = lastStamp;
    *this = std::move(known);
}

uint64_t GlState::drawStamp(uint32_t framebuffer)
{
    const auto found = drawStamps.find(framebuffer);
    if (found != drawStamps.end())
        return found->second;
    // A framebuffer without a stamp gets one now and keeps it, so asking twice with no draw bind
    // between gives the same number.
    stamp(framebuffer);
    return lastStamp;
}

void GlState::atFrameEnd(std::function<void()> work)
{
    if (inFrame())
        frameEnd.push_back(std::move(work));
    else
        work();
}

GlFrame::GlFrame()
{
    GlState& state = GlState::get();
    if (state.frameDepth++ == 0)
        state.forgetBindings();
}

GlFrame::~GlFrame()
{
    // Depth 1 means this is the outermost frame. A GlFrame opened by queued work raises the depth
    // to 2 and closes without draining the list itself.
    GlState& state = GlState::get();
    // Run while the frame is still open, so that what it sets skips what
    // the frame has set already; work it adds runs too.
    while (state.frameDepth == 1 && !state.frameEnd.empty()) {
        // The list is taken out before it runs, because work that calls atFrameEnd appends to
        // frameEnd and could invalidate the iteration; the outer loop then picks up what was
        // added.
        std::vector<std::function<void()>> work;
        work.swap(state.frameEnd);
        for (const auto& done : work)
            done();
    }
    if (--state.frameDepth == 0) {
        state.forgetBindings();
        // Read after the queued work, so errors raised by that work are reported with this frame.
        checkGlErrorOfFrame();
    }
}

} // namespace kestrava::lumaweave
