#pragma once
// Decodes the first video track of a file frame after frame, in presentation
// order, on as many threads as FFmpeg sees fit; frames come out as decoded or
// converted to BGRA. Opening and decoding do I/O and heavy work: use it on a
// worker, never on the message thread. One thread at a time; a frame's pixels
// stay valid until the next call of nextFrame(), unless the caller gave the
// rows they are written to.
#include "platform/media/MediaTime.h"
#include "platform/memory/HeldMemory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SwsContext;

namespace platform {

// Grows without zero-filling: every byte is written by the scaler that
// follows, and a 1080p picture is 8 MB.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The same, counting what it holds in `holder`.
template <typename T, held::Holder holder>
struct CountedAllocator : UninitialisedAllocator<T> {
    template <typename U>
    struct rebind {
        using other = CountedAllocator<U, holder>;
    };
    CountedAllocator() = default;
    template <typename U>
    CountedAllocator(const CountedAllocator<U, holder>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        T* p = UninitialisedAllocator<T>::allocate(n);
        held::add(holder, int64_t(n * sizeof(T)), 1);
        return p;
    }
    void deallocate(T* p, size_t n)
    {
        held::add(holder, -int64_t(n * sizeof(T)), -1);
        UninitialisedAllocator<T>::deallocate(p, n);
    }
};

// Memory for the BGRA rows of a NativePicture: the caller's, kept across the
// bands of one picture and let go of after it, so that no thread keeps a
// band's worth for good.
using BgraRows = std::vector<uint8_t, CountedAllocator<uint8_t, held::Holder::ConversionRows>>;

// BgraRows lent for one upload and taken back when the last holder lets go.
// Uploads follow each other many times a second, and a band's worth (an
// upload converts a quarter of a picture at a time) made anew for each is
// faulted in page by page (the application maps large blocks afresh), which
// costs far more than converting into it. Between
// uploads at most kKeptBgraRows are kept: one for each thread that may upload
// at once (the upload threads and the frame loop). Any thread.
constexpr size_t kKeptBgraRows = 4;
std::shared_ptr<BgraRows> borrowBgraRows();
// Lets go of rows kept idle longer than kBgraRowsIdleLife, so that a show
// whose clips have stopped gives their memory back. Once a frame.
constexpr std::chrono::milliseconds kBgraRowsIdleLife{500};
void letIdleBgraRowsGo(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

struct VideoFrame {
    MediaTime presentationTime;
    int width = 0, height = 0;
    // BGRA output only: top row first.
    const uint8_t* pixels = nullptr;
    int stride = 0;
};

// A decoded picture in the decoder's own format (4:2:0 planes for most H.264:
// 1.5 bytes a pixel where BGRA takes 4), moved out of the decoder so that
// another thread converts it while the decoder goes on. It holds one of the
// decoder's pooled pictures until cleared or destroyed.
class NativePicture {
public:
    NativePicture();
    ~NativePicture();
    NativePicture(const NativePicture&) = delete;
    NativePicture& operator=(const NativePicture&) = delete;

    MediaTime time;
    // 0 x 0 while it holds no picture.
    int width() const;
    int height() const;
    // The decoder's memory it holds (its planes, with their padding).
    size_t bytes() const;
    // Lets go of the decoded pixels (the decoder's pool reuses them).
    void clear();
    // Rows [first, first + count) as BGRA at the picture's own size: the
    // pixels converting the whole picture gives, so that it can go into a
    // texture band by band and no BGRA copy of the whole is ever kept. Points
    // to the first of them, `stride` bytes apart, in `memory` (grown when
    // needed, reused by the next call given it); nullptr for rows outside
    // the picture, a format with no conversion, or no memory. Any thread,
    // several at once: each converts with scalers of its own.
    const uint8_t* bgraRows(int first, int count, int& stride, BgraRows& memory) const;

private:
    friend class VideoDecoder;
    friend class BgraConverter;
    struct Frame;
    std::unique_ptr<Frame> held;
};

class VideoDecoder {
public:
    enum class Output { Native, Bgra };
    // `threads`: FFmpeg's decoding threads; 0 lets FFmpeg choose (one per core).
    // Players choose few (1 or 2): many decoders may be open at once, one per
    // core each would add up to hundreds, and each frame thread holds a
    // picture in flight.
    VideoDecoder(const std::string& path, Output output, int threads = 2);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isOpen() const { return impl != nullptr; }
    const std::string& error() const { return openError; }

    // False at the end of the track or on an error (see error()).
    bool nextFrame(VideoFrame& frame);
    // Native output only: as nextFrame(), the picture moved into `picture`.
    bool nextPicture(NativePicture& picture);
    // Rows for a BGRA picture of `width` x `height`, at least `stride` bytes
    // apart (the stride may be raised); nullptr when there are none.
    using Target = std::function<uint8_t*(int width, int height, int& stride)>;
    // BGRA output only: as nextFrame(), converting straight into the rows
    // `target` gives, so that a picture handed on needs no copy.
    bool nextFrame(VideoFrame& frame, const Target& target);
    // Moves to the last key frame at or before `time`; the frames that follow
    // come out from there.
    bool seek(const MediaTime& time);
    // The key frame a seek to `time` would start from, where the file's index
    // reaches past `time`; invalid where it does not (a file read as it
    // streams indexes only what it has read).
    MediaTime keyFrameAtOrBefore(const MediaTime& time) const;
    // How long one frame lasts (from the track's frame rate); invalid when unknown.
    MediaTime frameDuration() const;
    // BGRA output only: pictures scaled to this size from the next frame on;
    // 0 x 0 (the default) keeps each frame's own size.
    void setOutputSize(int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string openError;
};

// BGRA conversion of native pictures, on whichever thread owns the converter.
class BgraConverter {
public:
    BgraConverter() = default;
    ~BgraConverter();
    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // Pictures scaled to this size; 0 x 0 (the default) keeps each one's own.
    void setOutputSize(int width, int height);
    // Into the rows `target` gives; the frame's pixels are those rows.
    bool convert(const NativePicture& picture, VideoFrame& frame, const VideoDecoder::Target& target,
                 std::string& error);

private:
    SwsContext* scaler = nullptr;
    int wantedWidth = 0, wantedHeight = 0;
};

} // namespace platform
