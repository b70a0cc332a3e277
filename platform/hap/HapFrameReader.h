#pragma once
// Reads the Hap frames of a movie's first video track in decode order: the
// demuxer's packets through the Hap frame reader, into compressed planes. A
// damaged frame gives an error text for that frame and reading goes on.
// Opening and reading do I/O: use it on a worker, never on the message
// thread. One thread at a time.
#include "platform/hap/HapFrame.h"
#include "platform/media/SampleReader.h"

#include <string>

namespace platform::hap {

class HapFrameReader {
public:
    HapFrameReader(const std::string& path, int maxTextureSize);

    bool isOpen() const { return reader.isOpen() && isHap; }
    const std::string& error() const { return openError; }
    int width() const { return reader.width(); }
    int height() const { return reader.height(); }

    enum class Result { Frame, BadFrame, End };
    // On BadFrame, `error` says why and `frame` holds no planes.
    Result next(Frame& frame, platform::MediaTime& presentationTime, std::string& error);

private:
    platform::SampleReader reader;
    int maxTextureSize;
    bool isHap = false;
    std::string openError;
};

// True for the container codes of the Hap family ('Hap1', 'Hap5', 'HapY'...).
bool isHapCodec(uint32_t fourCC);

} // namespace platform::hap
