#pragma once
// The compositor's render targets for one frame size: a double buffer per
// track, return, master and rack id, and one target per tap or sidechain key.
// A target lives while it is asked for in every frame: what no one asked for
// between beginFrame and endFrame is dropped at endFrame, and a new frame size
// drops everything at beginFrame. Targets are shared: a holder keeps one alive
// after the pool drops it. Making a target is rare (a new id, size or
// precision); asking for one that exists is the per-frame path and makes
// nothing. Main thread, with the OpenGL context current.
#include "foundation/Vectors.h"
#include "plugins/VideoPlugin.h"
#include "renderer/DoubleBuffer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

class BufferPool {
public:
    // Starts counting uses for a frame at `size`.
    void beginFrame(const ivec2& size);
    // Drops the buffers and taps not asked for since beginFrame.
    void endFrame();

    // The buffer of an id with the requested precision (a buffer of the other
    // precision is replaced by a new, opaque black one).
    std::shared_ptr<DoubleBuffer> getTrackBuffer(int64_t id, const juce::String& name, bool want32);
    // The buffer of an id, whatever its precision; a new 8-bit one when none exists.
    std::shared_ptr<DoubleBuffer> getBufferById(int64_t id);
    // Empty when none exists; does not count as a use.
    std::shared_ptr<DoubleBuffer> findTrackBuffer(int64_t id) const;

    // The tap or sidechain picture under a key, made on demand (opaque black).
    // A reader that needs no precision passes none: a tap asked for at two
    // precisions would be made anew at every request.
    std::shared_ptr<kestrava::lumaweave::Fbo> getSidechainBuffer(uint64_t key, std::optional<bool> want32);
    // Empty when none exists; does not count as a use, so a tap is refreshed
    // only while something reads it.
    std::shared_ptr<kestrava::lumaweave::Fbo> findTap(uint64_t key) const;
    // Every tap, as the plugins look up their sidechains.
    const TapBuffers& taps() const { return tapBuffers; }

private:
    ivec2 renderSize{-1, -1};
    std::unordered_map<int64_t, std::shared_ptr<DoubleBuffer>> trackBuffers;
    std::unordered_set<int64_t> usedBufferIds;
    TapBuffers tapBuffers;
    std::unordered_set<uint64_t> requestedTapKeys;
};
