#pragma once
// Reads the compressed samples of one track of a file, as stored, in decode
// order (no decoding): for counting frames and for the Hap frame reader.
// Opening and reading do I/O: use it on a worker, never on the message
// thread. One thread at a time.
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct Sample {
    MediaTime decodeTime, presentationTime, duration;
    const uint8_t* data = nullptr; // valid until the next call of next()
    size_t size = 0;
    bool keyframe = false;
};

class SampleReader {
public:
    // trackIndex -1 takes the first video track.
    explicit SampleReader(const std::string& path, int trackIndex = -1);
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    bool isOpen() const { return impl != nullptr; }
    const std::string& error() const { return openError; }

    MediaType mediaType() const;
    uint32_t fourCC() const;
    int width() const;
    int height() const;

    // False at the end of the track or on a read error.
    bool next(Sample& sample);
    // Moves to the last key frame at or before `time`.
    bool seek(const MediaTime& time);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string openError;
};

} // namespace platform
