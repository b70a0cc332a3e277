#pragma once
// Reads the pictures of a time range of a movie's video track, frame by
// frame, decoded a few frames ahead: one thread feeds FFmpeg's decoding
// threads (one per core by default, at most 16), and the message thread takes
// what is ready and is told "not ready yet" apart from "ended". At the
// movie's own size pictures come out as decoded, for the taker to convert
// where it uploads them (no BGRA picture kept per frame, and the conversion
// spread over the upload threads); scaled, another thread of the
// reader converts them to BGRA at that size.
// Every frame whose time overlaps the range comes out, in presentation order.
// All calls on one thread (the message thread); none waits for I/O or
// decoding, the destructor included: a reader's thread, told to stop, ends at
// its next frame and is joined when another reader starts or goes, or at
// shutdown (stopAll) within a bound.
#include "platform/media/Composition.h"
#include "platform/player/VideoOutput.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class FrameReader {
public:
    enum class Status { Unknown = 0, Reading = 1, Completed = 2, Failed = 3, Cancelled = 4 };
    enum class Next { Frame, NotReady, Ended };
    // One of the two, as the output size asks.
    struct Picture {
        MediaTime time;
        std::shared_ptr<const NativePicture> decoded;
        std::shared_ptr<const PixelBuffer> bgra;
    };

    // Of the file's first video track. Nothing is opened yet. With an output
    // size the pictures come out scaled to it (a cache that must fit a memory
    // limit); 0 x 0 keeps the movie's own size. `threads`: FFmpeg's decoding
    // threads, 0 for defaultThreads().
    FrameReader(std::string path, TimeRange range, int outputWidth = 0, int outputHeight = 0, int threads = 0);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    void startReading();
    void cancelReading();
    // Reading until the last frame has been taken, then Completed; Failed
    // (see error()) when the file cannot be read.
    Status status() const;
    std::string error() const;

    Next copyNextPicture(Picture& picture);

    // At shutdown, once the readers are gone: waits at most `bound` for their
    // threads; one still busy then is left to end with the process.
    static void stopAll(std::chrono::milliseconds bound);
    // The cores the process may run on, at most 16.
    static int defaultThreads();

private:
    struct Shared;
    static void decode(Shared& s, const std::string& path, TimeRange range, int threads, bool handOut,
                       std::string& failure);
    static void convert(Shared& s, int width, int height);

    std::string path;
    TimeRange range;
    int outputWidth, outputHeight, threads;
    std::shared_ptr<Shared> shared;
};

} // namespace platform
