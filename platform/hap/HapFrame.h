#pragma once
// Hap frame reader: turns one Hap packet (as a demuxer hands it out) into the
// compressed texture planes a GPU takes as they are. Packets come from files a
// user did not make, so every length read from the packet is checked against
// what is left of it, in 64-bit arithmetic, before it is used; a bad packet
// gives false and an error text, never an over-read.
// The caller owns the Frame and may reuse it from packet to packet (its plane
// buffers keep their capacity). No state of its own: any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::hap {

constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// Codec types of whole frames, as containers name them.
constexpr uint32_t kCodecHap = fourCC('H', 'a', 'p', '1');
constexpr uint32_t kCodecHapAlpha = fourCC('H', 'a', 'p', '5');
constexpr uint32_t kCodecHapQ = fourCC('H', 'a', 'p', 'Y');
constexpr uint32_t kCodecHapQAlpha = fourCC('H', 'a', 'p', 'M');
constexpr uint32_t kCodecHapAlphaOnly = fourCC('H', 'a', 'p', 'A');
constexpr uint32_t kCodecHapR = fourCC('H', 'a', 'p', '7');
constexpr uint32_t kCodecHapHDR = fourCC('H', 'a', 'p', 'H');

// Pixel format codes of planes.
constexpr uint32_t kPixelDXT1 = fourCC('D', 'X', 't', '1');
constexpr uint32_t kPixelDXT5 = fourCC('D', 'X', 'T', '5');
constexpr uint32_t kPixelYCoCgDXT5 = fourCC('D', 'Y', 't', '5');
constexpr uint32_t kPixelYCoCgAlpha = fourCC('D', 'Y', 't', 'A'); // both planes of Hap Q Alpha
constexpr uint32_t kPixelRGTC1 = fourCC('R', 'G', 'A', '1');
// Formats the uploader does not take; they keep codes of their own so that it
// can name them.
constexpr uint32_t kPixelBC7 = fourCC('B', 'C', '7', 'A');
constexpr uint32_t kPixelBC6U = fourCC('B', 'C', '6', 'U');
constexpr uint32_t kPixelBC6S = fourCC('B', 'C', '6', 'S');

enum class TextureFormat { DXT1, DXT5, YCoCgDXT5, RGTC1, BC7, BC6U, BC6S };

// Bytes per 4 x 4 block.
int bytesPerBlock(TextureFormat format);
// Size of the texture data of a picture, rounded up to whole blocks.
uint64_t textureDataSize(TextureFormat format, uint64_t width, uint64_t height);

struct Plane {
    uint32_t pixelFormat = 0;
    TextureFormat format = TextureFormat::DXT1;
    std::vector<uint8_t> data; // exactly textureDataSize(format, dxtWidth, dxtHeight) bytes
};

struct Frame {
    uint32_t codecType = 0;
    int width = 0, height = 0;       // the picture
    int dxtWidth = 0, dxtHeight = 0; // the block grid holding it: multiples of 4
    int planeCount = 0;              // 1, or 2 for Hap Q Alpha
    Plane planes[2];
};

// Reads `packet` of a picture of width x height. Sizes above maxTextureSize
// (the GL maximum) are refused, as is any frame that does not hold exactly the
// texture data its picture needs.
bool readFrame(const uint8_t* packet, size_t size, int width, int height, int maxTextureSize, Frame& frame,
               std::string& error);

} // namespace platform::hap
