#pragma once
// A Hap test movie read twice: its frames as the Hap frame reader gives them,
// and its pictures as FFmpeg's own Hap decoder gives them (the reference).
#include "platform/hap/HapFrame.h"
#include "platform/media/MediaTime.h"
#include "tests/support/GlTest.h"

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct HapReference {
    explicit HapReference(const std::string& path);

    struct Entry {
        platform::MediaTime time;
        std::shared_ptr<platform::hap::Frame> frame;
        std::vector<Rgba8> picture; // FFmpeg's decoding, top row first
    };
    std::vector<Entry> frames;
    int width = 0, height = 0;
};

// Fails with the first few pixels that differ by more than `tolerance`;
// `opaque` compares alpha as 255.
void expectPicture(const std::vector<Rgba8>& got, const std::vector<Rgba8>& want, int width, int height, int tolerance,
                   bool opaque, const std::string& what);

} // namespace testing_support
