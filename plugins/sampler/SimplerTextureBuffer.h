#pragma once
// The sampler's frame cache: the decoded frames of one movie file as textures,
// shared by every sampler that plays the file (one buffer per resolved path).
// Engines hold runs of frames (SimplerFrameHold); a frame stays decoded
// exactly as long as some hold covers it, and goes with its texture as soon as
// none does. Missing frames are decoded by a TextureLoader on a thread of its
// own, made textures on the renderer's upload thread (where there is one:
// a new texture's storage is allocated and cleared by the driver, which costs
// more than the copy) and handed over in EnsureAll, once per drawn frame,
// within 8 ms for all buffers together (buffers in path order): no drawn frame
// ever waits for decoding or uploads.
//
// Cost: what the buffer keeps and what a drawn frame walks follow the frames
// it keeps decoded and the holds it has, never the length of a held run or of
// the file: a region of a million frames costs one hold.
//
// Memory: all buffers together keep at most memoryLimit bytes of frames
// (4 bytes a pixel and textureOverhead a frame) and at most frameLimit frames. A buffer whose frames do
// not fit in the bytes the others left keeps them at a smaller size (down to
// an eighth of each side), and past that, or past the frames left, only its
// first frames; the console says so once per change. What the planned
// frames leave of memoryLimit, the upload threads may keep of the storage of
// frames let go of, idle for a few seconds at most, to refill it with the
// next frames of its size (TextureUploader::keepIdleBytes): the frames kept
// and that storage together stay within the bound at each drawn frame.
//
// Main thread only, with the OpenGL context current (holds included: a hold
// that goes frees textures); the registry is process-wide and unsynchronised.
#include "foundation/Vectors.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "renderer/Renderer.h"

namespace platform {
class FrameReader;
}
class SimplerAsset;
class SimplerTextureBuffer;

// Frames [first, end) an engine wants decoded, for as long as it keeps this.
class SimplerFrameHold {
public:
    SimplerFrameHold(std::shared_ptr<SimplerTextureBuffer> buffer, int first, int end);
    ~SimplerFrameHold();
    SimplerFrameHold(const SimplerFrameHold&) = delete;
    SimplerFrameHold& operator=(const SimplerFrameHold&) = delete;

    int First() const { return first; }
    int End() const { return end; }
    // Empty for a frame outside the hold or not decoded (yet).
    std::shared_ptr<kestrava::lumaweave::Texture> GetTexture(int frame) const;
    // Frames of the hold that are decoded or never will be (IsSkipped).
    size_t DoneCount() const;
    size_t Count() const { return size_t(end - first); }

private:
    std::shared_ptr<SimplerTextureBuffer> buffer;
    int first, end;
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

    // What the last LoadFrames stopped for: what the fill waits for until
    // the next drawn frame.
    enum class Waiting { Nothing, DrawnFrame, Uploads, Reader };

    // Also while pictures read are still being uploaded.
    bool IsReading() const;
    bool HasFailed() const;
    // Hands the uploaded frames to the buffer and starts uploads of what the
    // reader has ready, until the drawn frame's budget is spent.
    void LoadFrames();
    std::pair<int, int> Run() const { return {first, last}; }
    Waiting WaitingFor() const { return waiting; }

    // Uploads under way at most, per upload thread: about a drawn frame's
    // worth of new 1080p textures on llvmpipe (3-5 ms each), so that a playing
    // clip's picture queued behind them still comes within its wait.
    static constexpr size_t maxUploading = 6;

private:
    struct Uploading {
        int frame;
        // Only for an upload made here: one on the upload threads holds its
        // picture until uploaded, and no longer, so that its memory is
        // reused soon (memory new to the process costs more than the
        // conversion). Should that upload fail, the frame stays missing and
        // is read again.
        std::shared_ptr<const void> picture;
        kestrava::lumaweave::PixelFrame pixels; // of `picture`
        std::shared_ptr<kestrava::lumaweave::PendingTexture> upload; // empty: made here
    };
    // Takes the oldest upload, finished, into the buffer.
    void deliverOldest();

    std::deque<Uploading> uploading; // in the reader's order
    std::unique_ptr<platform::FrameReader> reader;
    SimplerTextureBuffer* buffer;
    int first = -1, last = -1;
    Waiting waiting = Waiting::Nothing;
};

class SimplerTextureBuffer : public std::enable_shared_from_this<SimplerTextureBuffer> {
public:
    // The decoding budget of one drawn frame, for all buffers together.
    static constexpr double budgetSeconds = 0.008;
    // Bytes of decoded frames all buffers may keep together.
    static inline size_t memoryLimit = size_t(2048) << 20;
    // What a texture costs besides its pixels: rows and allocations rounded
    // up, the driver's own objects (6 to 38 KB on Mesa's llvmpipe, by width).
    static constexpr size_t textureOverhead = size_t(48) << 10;
    // Frames all buffers may keep together: a texture costs the driver an
    // object whatever its size, and a file of tiny frames would otherwise
    // fit millions of them in the bytes.
    static inline size_t frameLimit = 16384;
    // FFmpeg's decoding threads of each reader; 0: one per core, at most 16.
    static inline int readerThreads = 0;

    // The decoding step of a drawn frame, before any plugin draws in it.
    static void EnsureAll();
    // The buffer of the asset's file; a live one keeps the asset it was made with.
    static std::shared_ptr<SimplerTextureBuffer> Get(const std::shared_ptr<SimplerAsset>& asset);

    explicit SimplerTextureBuffer(std::shared_ptr<SimplerAsset> asset);
    ~SimplerTextureBuffer();
    SimplerTextureBuffer(const SimplerTextureBuffer&) = delete;
    SimplerTextureBuffer& operator=(const SimplerTextureBuffer&) = delete;

    // Holds frames [first, end) (negative frames are left out); null for no frames.
    std::shared_ptr<SimplerFrameHold> Hold(int first, int end);
    // The decoded texture of a frame, or null.
    std::shared_ptr<kestrava::lumaweave::Texture> FindTexture(int frame) const;
    bool HasMissingTextures() const;
    // The first run of consecutive held frames still to decode; (-1, -1) when none.
    std::pair<int, int> FirstMissingRun() const;
    std::shared_ptr<SimplerAsset> GetAsset() const { return asset; }
    void EnsureTextures();
    // What the loader's last step stopped for (Nothing without a loader).
    TextureLoader::Waiting WaitingFor() const
    {
        return loader ? loader->WaitingFor() : TextureLoader::Waiting::Nothing;
    }

    // A held frame that will get no texture: past the memory limit, or one the
    // file did not deliver when read.
    bool IsSkipped(int frame) const;
    // Held frames [first, end) that are decoded or skipped.
    size_t DoneCount(int first, int end) const;
    // The size frames are decoded at.
    ivec2 DecodeSize() const { return decodeSize; }
    // Frames within the limits: at most the held ones.
    size_t KeptCount() const { return keptCount; }
    // Textures the buffer has: at most KeptCount().
    size_t DecodedCount() const { return decoded.size(); }
    static double FrameStartTime() { return frameStartTime; }

private:
    friend class SimplerFrameHold;
    friend class TextureLoader;
    void release(const SimplerFrameHold* hold);
    bool isHeld(int frame) const;
    bool isKept(int frame) const { return frame < keepBelow && isHeld(frame); }
    // A decoded picture of frame `frame` is wanted.
    bool wants(int frame) const;
    void deliver(int frame, std::shared_ptr<kestrava::lumaweave::Texture> texture);
    // Decides size and count of kept frames for the held set; on every change of it.
    void plan();

    static inline double frameStartTime = 0.0;

    std::shared_ptr<SimplerAsset> asset;
    std::unique_ptr<TextureLoader> loader;
    std::vector<const SimplerFrameHold*> holds;
    // The union of the holds, in frame order, runs that touch merged.
    std::vector<std::pair<int, int>> held;
    // Both only of kept frames, never of the same frame.
    std::map<int, std::shared_ptr<kestrava::lumaweave::Texture>> decoded;
    std::set<int> unreadable;
    bool planned = false; // false: the held set changed before the asset loaded
    ivec2 decodeSize{0, 0};
    int keepBelow = 0; // held frames from this index on are past the limit
    size_t keptCount = 0;
    size_t plannedBytes = 0; // what this buffer may keep
};
