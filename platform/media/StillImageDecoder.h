#pragma once
// Decodes a PNG or JPEG file held in memory into straight-alpha BGRA pixels
// with FFmpeg's image decoders. The size in the file's header is checked
// against the limits before any pixel is decoded, so a small file claiming a
// huge picture costs nothing, and a damaged file gives an error text, never a
// crash (FFmpeg's decoders report errors by return value). Any thread; heavy
// work, meant for a media worker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct StillImage {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra; // width * 4 bytes a row, top row first
};

struct StillImageLimits {
    int largestSide = 16384;
    int64_t largestPixelCount = int64_t(8192) * 8192;
};

// The picture size a PNG or JPEG header claims; false when the bytes are
// neither or the header is cut short.
bool readStillImageSize(const uint8_t* data, size_t size, int& width, int& height);

// False with `error` set when the bytes are not a PNG or JPEG, the claimed
// size is beyond `limits`, or decoding fails.
bool decodeStillImage(const uint8_t* data, size_t size, const StillImageLimits& limits, StillImage& image,
                      std::string& error);

} // namespace platform
