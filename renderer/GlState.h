#pragma once
// The one owner of the GL state the renderer's draws set: framebuffers,
// viewport, scissor test and box, blending, program, active texture unit,
// vertex array and clear colour. Inside a frame it remembers what it set and
// skips a call that would set the same again; a frame's draws thus cost the
// calls a hand-written program makes, and no GL query is ever made to learn
// the state (a query stalls a threaded driver).
//
// What it knows is per thread, as a current context is, and only inside a
// GlFrame: the frame loop opens one around a frame's draws, and within it no
// code outside renderer/ touches this thread's GL state. Outside a frame every
// setter calls GL. What it knows is forgotten, and set again at its next use:
// - when the outermost GlFrame opens and closes: between frames JUCE, the
//   window, tests and other contexts may have changed anything;
// - when another context is made current (destroyWithContext);
// - when a framebuffer, vertex array or program it holds as bound is deleted
//   (GL falls back to 0, and the name may come back for a new object);
// - by forget(), which code outside renderer/ that calls GL inside a frame
//   (test and benchmark stand-ins of plugins) calls after its calls.
// It also stamps every framebuffer bound for drawing, so a caller can tell
// that nothing drew into a target since it last did; forget() and another
// context make every stamp new, as GL may then have drawn anywhere.
// Each upload thread's whole life is one frame: only it touches its context.
// Texture bindings are not kept: textures are shared with the upload
// threads' contexts, which delete them, and a name freed there may be reused
// by an object this context has never bound.
#include "foundation/Vectors.h"
#include "renderer/Rect.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kestrava::lumaweave {

class GlState {
public:
    // This thread's.
    static GlState& get();

    // For drawing and reading.
    void bindFramebuffer(uint32_t framebuffer);
    void bindDrawFramebuffer(uint32_t framebuffer);
    void bindReadFramebuffer(uint32_t framebuffer);
    // From the origin.
    void viewport(const ivec2& size);
    void scissorTest(bool on);
    void scissorBox(const IntRect& box);
    void blending(bool on);
    // Colour and alpha alike, added.
    void blendFunction(uint32_t sourceFactor, uint32_t destinationFactor);
    void useProgram(uint32_t program);
    // GL_TEXTURE0 + unit.
    void activeTexture(uint32_t unit);
    void bindVertexArray(uint32_t vertexArray);
    void clearColor(const vec4& colour);
    // The two pixel unpack parameters uploads differ in. The others, and the
    // pixel-unpack buffer binding, stay at their defaults on the renderer's
    // contexts: nothing in the renderer changes them inside a frame, it puts
    // back what it finds outside one (PixelUploadScope), a renderer sets them
    // when made (unpackDefaults), and each upload thread's context is new.
    void pixelUnpack(int32_t alignment, int32_t rowLength);

    // Before the object is deleted.
    void deletingFramebuffer(uint32_t framebuffer);
    void deletingVertexArray(uint32_t vertexArray);
    void deletingProgram(uint32_t program);

    // Everything unknown: set again at its next use. Every framebuffer's
    // stamp is new.
    void forget();
    // Differs from every stamp given before for `framebuffer` once it may
    // have been drawn into since: bound for drawing, or forget() ran.
    uint64_t drawStamp(uint32_t framebuffer);
    // Inside a GlFrame on this thread.
    bool inFrame() const { return frameDepth > 0; }
    // Runs `work` when the outermost frame on this thread closes, after its
    // draws were asked for and while what the frame set is still known; at
    // once outside a frame. For what is done once
    // per frame however many draws asked for it (one fence for every texture
    // let go of in the frame).
    void atFrameEnd(std::function<void()> work);

private:
    friend class GlFrame;
    template <typename T>
    struct Known {
        bool known = false;
        T value{};
    };
    // Whether the value must reach GL; inside a frame it is then remembered.
    template <typename T>
    bool changes(Known<T>& slot, const T& value);
    // Forgets the bindings between frames; the stamps stay, as nothing
    // outside the renderer draws into its targets.
    void forgetBindings();
    void stamp(uint32_t framebuffer) { drawStamps[framebuffer] = ++lastStamp; }

    struct BlendFunction {
        uint32_t source = 0, destination = 0;
        bool operator==(const BlendFunction& o) const { return source == o.source && destination == o.destination; }
    };

    int frameDepth = 0;
    std::vector<std::function<void()>> frameEnd;
    Known<uint32_t> drawFramebuffer, readFramebuffer, program, unit, vertexArray;
    Known<ivec2> viewportSize;
    Known<IntRect> scissorArea;
    Known<bool> scissor, blend;
    Known<BlendFunction> blendFunc;
    Known<vec4> clear;
    Known<int32_t> unpackAlignment, unpackRowLength;
    std::unordered_map<uint32_t, uint64_t> drawStamps;
    uint64_t lastStamp = 0;
};

// The pixel unpack state a fresh context has: no parameter set, no
// pixel-unpack buffer bound. A renderer sets it on its context when made.
void unpackDefaults();

// A frame's draws on this thread's context. Nested frames are one frame. When
// the outermost closes, the GL error flag is read once (see GlError.h).
class GlFrame {
public:
    GlFrame();
    ~GlFrame();
    GlFrame(const GlFrame&) = delete;
    GlFrame& operator=(const GlFrame&) = delete;
};

} // namespace kestrava::lumaweave
