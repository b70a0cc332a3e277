#pragma once
// An FFmpeg demuxer over one local file, the only way the media layer opens
// media. Paths arrive over the network, so the file is opened by us as a plain
// path (never a URL, pipe or concatenation), must be a regular file (a FIFO or
// a device would block), and FFmpeg may open nothing further but files, and
// only through demuxers of ordinary movie and audio formats.
// Opening reads the file: call it on a worker, never on the message thread.
// One thread at a time per object.
#include "platform/media/MediaTime.h"

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {

class FileDemuxer {
public:
    // `interrupted` is polled during reads; returning true makes them fail.
    static std::unique_ptr<FileDemuxer> open(const std::string& path, bool findStreamInfo, std::string& error,
                                             std::function<bool()> interrupted = {});
    ~FileDemuxer();
    FileDemuxer(const FileDemuxer&) = delete;
    FileDemuxer& operator=(const FileDemuxer&) = delete;

    AVFormatContext* context() const { return format; }
    // The stream to read: `requested`, or the first video stream that is not
    // a cover picture when it is -1; -1 when there is none. Every other stream
    // is discarded by the demuxer from then on.
    int selectStream(int requested);
    // A stream time (in its time base) as a media time from the file's
    // start, and back: program and transport streams stamp their packets
    // with a running clock, whose first value (half a second and more) is no
    // part of the movie.
    MediaTime timeOf(int64_t value, AVRational timeBase) const;
    int64_t valueOf(const MediaTime& time, AVRational timeBase, AVRounding rounding) const;

private:
    FileDemuxer() = default;
    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    int fd = -1;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    std::function<bool()> interrupted;
    int64_t origin = 0; // microseconds
};

std::string averror(int code);

// The four-character code of a stream, most significant byte first: the
// container's own tag, or the usual QuickTime tag of its codec.
uint32_t streamFourCC(const AVStream* stream);

// A stream time (in its time base) as a media time.
MediaTime streamTime(int64_t value, AVRational timeBase);

} // namespace platform
