#pragma once
// Decodes the first video track of a file frame after frame, in presentation
// order, on as many threads as FFmpeg sees fit; frames come out as decoded or
// converted to BGRA. Opening and decoding do I/O and heavy work: use it on a
// worker, never on the message thread. One thread at a time; a frame's pixels
// stay valid until the next call of nextFrame(), unless the caller gave the
// rows they are written to.
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct VideoFrame {
    MediaTime presentationTime;
    int width = 0, height = 0;
    // BGRA output only: top row first.
    const uint8_t* pixels = nullptr;
    int stride = 0;
};

class VideoDecoder {
public:
    enum class Output { Native, Bgra };
    VideoDecoder(const std::string& path, Output output);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isOpen() const { return impl != nullptr; }
    const std::string& error() const { return openError; }

    // False at the end of the track or on an error (see error()).
    bool nextFrame(VideoFrame& frame);
    // Rows for a BGRA picture of `width` x `height`, at least `stride` bytes
    // apart (the stride may be raised); nullptr when there are none.
    using Target = std::function<uint8_t*(int width, int height, int& stride)>;
    // BGRA output only: as nextFrame(), converting straight into the rows
    // `target` gives, so that a picture handed on needs no copy.
    bool nextFrame(VideoFrame& frame, const Target& target);
    // Moves to the last key frame at or before `time`; the frames that follow
    // come out from there.
    bool seek(const MediaTime& time);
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

} // namespace platform
