#pragma once
// Two equal render targets, a read side and a write side, so a chain of passes
// reads the previous picture while it draws the next and then swaps roles
// without copying. Both sides start opaque black. Size and precision never
// change: another size means another DoubleBuffer. Held by shared pointer;
// main thread, renderer's context current while it is made.
#include "foundation/Vectors.h"
#include "renderer/Renderer.h"

#include <memory>
#include <string>

class DoubleBuffer {
public:
    // An empty name becomes "unnamed " followed by the buffer's serial number.
    DoubleBuffer(int32_t width, int32_t height, const std::string& name, bool use32bit);

    std::shared_ptr<kestrava::lumaweave::Fbo> fromBuffer() const { return currentSide ? b : a; }
    std::shared_ptr<kestrava::lumaweave::Fbo> toBuffer() const { return currentSide ? a : b; }
    void swap() { currentSide = !currentSide; }
    bool isFloat() const { return a->isFloat(); }
    ivec2 getSize() const { return size; }
    const std::string& getName() const { return name; }
    int32_t getId() const { return id; }

private:
    void allocate(const ivec2& size, bool use32bit);

    std::string name;
    int32_t id = -1;
    bool currentSide = false;
    std::shared_ptr<kestrava::lumaweave::Fbo> a, b;
    ivec2 size;
};
