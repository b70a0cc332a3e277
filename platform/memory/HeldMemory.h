#pragma once
// What the pools, queues and texture sets along a clip's path hold now, in
// bytes and pieces, so that a benchmark can say where a playing clip's memory
// is. Each holder counts where its memory is made and let go of: a relaxed
// atomic add per change (a picture decoded, queued, uploaded, let go of), no
// lock, no log. Some holders are parts of others ("of which"), as each says.
// Any thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::held {

enum class Holder {
    // FFmpeg's decoded pictures (platform/media/VideoDecoder): every picture
    // buffer its pools made for open decoders, in use or idle, and those of
    // closed decoders that someone still holds.
    DecoderPictures,
    // Of those, the pictures queued in players' video outputs
    // (platform/player/VideoOutput).
    QueuedPictures,
    // Of those, the pictures waiting in the upload threads' queue or under
    // upload (renderer/UploadThreads); counted in pieces only.
    UploadingPictures,
    // BGRA rows a picture is converted into on its way into a texture
    // (platform::borrowBgraRows), lent or kept.
    ConversionRows,
    // Of those, the rows kept idle between uploads.
    IdleConversionRows,
    // Textures the upload threads made (renderer/TextureRecycler): handed
    // out, idle, under upload, or let go of and waiting for their frame's
    // fence.
    UploadTextures,
    // Of those, kept idle for refilling.
    IdleUploadTextures,
    // Textures of the frame loop's own pool (renderer/FrameTexturePool).
    PoolTextures,
    // Of those, kept idle for refilling.
    IdlePoolTextures,
    // Of the textures of both, those handed out and not let go of: the
    // pictures players and tracks hold.
    HandedOutTextures,
    // BGRA pictures of frame readers (platform::PixelBuffer): the sampler's.
    ReaderPictures,
    Count
};

struct Tally {
    int64_t bytes = 0;
    int64_t pieces = 0;
};

namespace detail {
struct Atomics {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> pieces{0};
};
inline std::array<Atomics, size_t(Holder::Count)> tallies;
} // namespace detail

inline void add(Holder holder, int64_t bytes, int64_t pieces)
{
    auto& t = detail::tallies[size_t(holder)];
    t.bytes.fetch_add(bytes, std::memory_order_relaxed);
    t.pieces.fetch_add(pieces, std::memory_order_relaxed);
}

inline Tally now(Holder holder)
{
    const auto& t = detail::tallies[size_t(holder)];
    return {t.bytes.load(std::memory_order_relaxed), t.pieces.load(std::memory_order_relaxed)};
}

} // namespace platform::held
