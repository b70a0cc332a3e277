#pragma once
// The sampler's frame cache: the decoded frames of one movie file as textures,
// shared by every sampler that plays the file (one buffer per resolved path).
// Engines hold the slots of the frames they want strongly, the buffer only
// weakly: a frame stays decoded exactly as long as some engine wants it.
// Missing frames are decoded by a TextureLoader on a thread of its own and
// uploaded in EnsureAll, once per drawn frame, within 8 ms for all buffers
// together (buffers in path order): no drawn frame ever waits for decoding.
//
// Memory: all buffers together keep at most memoryLimit bytes of frames
// (4 bytes a pixel). A buffer whose frames do not fit in what the others left
// keeps them at a smaller size (down to an eighth of each side), and past
// that only its first frames; the console says so once per change.
//
// Main thread only, with the OpenGL context current; the registry is
// process-wide and unsynchronised.
#include "foundation/Vectors.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace kestrava::lumaweave {
class Texture;
}
namespace platform {
class FrameReader;
}
class SimplerAsset;
class SimplerTextureBuffer;

class SimplerTexture {
public:
    bool HasTexture() const { return texture != nullptr; }
    void SetTexture(std::shared_ptr<kestrava::lumaweave::Texture> decoded) { texture = std::move(decoded); }

    std::shared_ptr<kestrava::lumaweave::Texture> texture;
};

// Reads one contiguous run of missing frames. Opening the file happens on the
// reader's thread; the constructor only checks and starts it.
class TextureLoader {
public:
    // Throws std::runtime_error when the asset has not loaded.
    explicit TextureLoader(SimplerTextureBuffer* buffer);
    ~TextureLoader();
    TextureLoader(const TextureLoader&) = delete;
    TextureLoader& operator=(const TextureLoader&) = delete;

    bool IsReading() const;
    bool HasFailed() const;
    // Uploads what the reader has ready, until the drawn frame's budget is spent.
    void LoadFrames();
    std::pair<int, int> Run() const { return {first, last}; }

private:
    std::unique_ptr<platform::FrameReader> reader;
    SimplerTextureBuffer* buffer;
    int first = -1, last = -1;
};

class SimplerTextureBuffer {
public:
    // The decoding budget of one drawn frame, for all buffers together.
    static constexpr double budgetSeconds = 0.008;
    // Bytes of decoded frames all buffers may keep together.
    static inline size_t memoryLimit = size_t(2048) << 20;

    // The decoding step of a drawn frame, before any plugin draws in it.
    static void EnsureAll();
    // The buffer of the asset's file; a live one keeps the asset it was made with.
    static std::shared_ptr<SimplerTextureBuffer> Get(const std::shared_ptr<SimplerAsset>& asset);

    explicit SimplerTextureBuffer(std::shared_ptr<SimplerAsset> asset);
    ~SimplerTextureBuffer();
    SimplerTextureBuffer(const SimplerTextureBuffer&) = delete;
    SimplerTextureBuffer& operator=(const SimplerTextureBuffer&) = delete;

    // The slot of a frame, made when none is alive.
    std::shared_ptr<SimplerTexture> GetTexture(int frame);
    // The live slot of a frame, or null (no slot is made).
    std::shared_ptr<SimplerTexture> FindTexture(int frame) const;
    bool HasMissingTextures() const;
    // The first run of consecutive held frames still to decode; (-1, -1) when none.
    std::pair<int, int> FirstMissingRun() const;
    std::shared_ptr<SimplerAsset> GetAsset() const { return asset; }
    void EnsureTextures();

    // A held frame that will get no texture: past the memory limit, or one the
    // file did not deliver when read.
    bool IsSkipped(int frame) const;
    // The size frames are decoded at.
    ivec2 DecodeSize() const { return decodeSize; }
    static double FrameStartTime() { return frameStartTime; }

private:
    bool isWanted(int frame, const SimplerTexture& slot) const;
    // Decides size and count of kept frames when the held set changed.
    void plan();

    static inline double frameStartTime = 0.0;

    std::shared_ptr<SimplerAsset> asset;
    std::unique_ptr<TextureLoader> loader;
    std::map<int, std::weak_ptr<SimplerTexture>> textures;
    std::set<int> unreadable;
    size_t plannedSlots = 0;
    bool planned = false;
    ivec2 decodeSize{0, 0};
    int keepBelow = 0;       // frames from this index on are past the limit
    size_t plannedBytes = 0; // what this buffer may keep
};
