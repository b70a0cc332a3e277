// Sections: reading a section header; the texture formats and the image
// section kinds; Snappy blocks checked before they are inflated; chunked
// images, their tables bounded before anything is sized; one image into a
// plane; the formats' sizes; readFrame, the whole packet.
#include "platform/hap/HapFrame.h"

#include <snappy.h>

#include <cstring>
#include <vector>

namespace platform::hap {
namespace {

// Section types that hold no picture themselves. readFrame looks for kMultipleImages at the top of
// the packet; readChunked looks for the others inside a chunked image.
enum SectionType : uint8_t {
    kDecodeInstructions = 0x01,
    kChunkCompressors = 0x02,
    kChunkSizes = 0x03,
    kChunkOffsets = 0x04,
    kMultipleImages = 0x0D,
};
// Values of the bytes in the compressor table, one byte per chunk.
enum ChunkCompressor : uint8_t { kChunkNone = 0x0A, kChunkSnappy = 0x0B };
// The high four bits of an image section's type; the low four give the texture format. Type 0xBE,
// for example, is a Snappy block holding DXT5.
enum SecondStage : uint8_t { kStageNone = 0xA, kStageSnappy = 0xB, kStageChunked = 0xC };

// A view into the packet: it owns nothing and is valid only as long as the packet's bytes are.
struct Section {
    uint8_t type = 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

// The caller must have made sure of four readable bytes. Reading byte by byte works at any
// alignment and on any byte order, and the casts keep the shift by 24 out of signed int.
uint32_t readLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads the section at the start of [p, p + available); `consumed` is its
// header and data together.
bool readSection(const uint8_t* p, uint64_t available, Section& section, uint64_t& consumed, std::string& error)
{
    if (available < 4) {
        error = "section header truncated";
        return false;
    }
    uint64_t headerSize = 4;
    uint64_t size = uint64_t(p[0]) | (uint64_t(p[1]) << 8) | (uint64_t(p[2]) << 16);
    // A zero 24-bit size means that a 32-bit size follows the type byte. The bytes 00 00 00 AB 10
    // 00 00 00 give type 0xAB, 16 bytes of data and 24 bytes consumed.
    if (size == 0) {
        if (available < 8) {
            error = "section header truncated";
            return false;
        }
        headerSize = 8;
        size = readLE32(p + 4);
    }
    // `available` is at least `headerSize` here, so the subtraction cannot wrap. On success
    // `consumed` is at least 4, which guarantees that loops stepping by it come to an end.
    if (size > available - headerSize) {
        error = "section of " + std::to_string(size) + " bytes overruns the packet (" +
                std::to_string(available - headerSize) + " bytes left)";
        return false;
    }
    section.type = p[3];
    section.data = p + headerSize;
    section.size = size;
    consumed = headerSize + size;
    return true;
}

// Looks at the low four bits only; `format` is left unset when they name no known format.
bool textureFormatOf(uint8_t type, TextureFormat& format)
{
    switch (type & 0x0F) {
    case 0xB: format = TextureFormat::DXT1; return true;
    case 0xE: format = TextureFormat::DXT5; return true;
    case 0xF: format = TextureFormat::YCoCgDXT5; return true;
    case 0x1: format = TextureFormat::RGTC1; return true;
    case 0xC: format = TextureFormat::BC7; return true;
    case 0x2: format = TextureFormat::BC6U; return true;
    case 0x3: format = TextureFormat::BC6S; return true;
    default: return false;
    }
}

// Both halves of the type must be known. readImage relies on this test having passed, since it
// checks neither half again.
bool isImageSection(uint8_t type)
{
    TextureFormat format;
    const uint8_t stage = type >> 4;
    return (stage == kStageNone || stage == kStageSnappy || stage == kStageChunked) && textureFormatOf(type, format);
}

// Whether the block claims to hold exactly `outSize` bytes.
bool snappyHolds(const uint8_t* in, uint64_t inSize, uint64_t outSize, std::string& error)
{
    // Only the length at the front of the block is read here; damage further in shows up when the
    // block is inflated.
    size_t length = 0;
    if (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(in), size_t(inSize), &length)) {
        error = "corrupt Snappy block";
        return false;
    }
    if (uint64_t(length) != outSize) {
        error = "Snappy block holds " + std::to_string(length) + " bytes, " + std::to_string(outSize) + " expected";
        return false;
    }
    return true;
}

// RawUncompress is not told how large `out` is and writes as many bytes as the block claims, so
// the check for exactly `outSize` must come before it.
bool snappyInto(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t outSize, std::string& error)
{
    if (!snappyHolds(in, inSize, outSize, error))
        return false;
    if (!snappy::RawUncompress(reinterpret_cast<const char*>(in), size_t(inSize), reinterpret_cast<char*>(out))) {
        error = "corrupt Snappy block";
        return false;
    }
    return true;
}

// The flags tell a table that is absent from one that is present but empty. If a table occurs
// twice, the later one is used.
struct ChunkTables {
    Section compressors, sizes, offsets;
    bool hasCompressors = false, hasSizes = false, hasOffsets = false;
};

// The plane is sized only once the chunks add up to `outSize`: a header may
// claim a huge picture over a few bytes of data.
bool readChunked(const Section& image, std::vector<uint8_t>& plane, uint64_t outSize, std::string& error)
{
    // The image starts with a container section holding the tables; the chunks' bytes come right
    // after it.
    Section container;
    uint64_t containerSize = 0;
    if (!readSection(image.data, image.size, container, containerSize, error))
        return false;
    if (container.type != kDecodeInstructions) {
        error = "decode instructions missing";
        return false;
    }
    ChunkTables tables;
    // Sections of other types are stepped over without an error.
    for (uint64_t at = 0; at < container.size;) {
        Section s;
        uint64_t used = 0;
        if (!readSection(container.data + at, container.size - at, s, used, error))
            return false;
        at += used;
        if (s.type == kChunkCompressors) {
            tables.compressors = s;
            tables.hasCompressors = true;
        } else if (s.type == kChunkSizes) {
            tables.sizes = s;
            tables.hasSizes = true;
        } else if (s.type == kChunkOffsets) {
            tables.offsets = s;
            tables.hasOffsets = true;
        }
    }
    // The compressor table has one byte per chunk, so its size is the chunk count.
    const uint64_t count = tables.compressors.size;
    if (!tables.hasCompressors || !tables.hasSizes || count == 0) {
        error = "chunk tables missing";
        return false;
    }
    // Sizes and offsets are 32-bit entries: 3 chunks need 3 compressor bytes and 12 bytes in each
    // of the other tables. The loop below indexes all tables by `count` and depends on this.
    if (tables.sizes.size != count * 4 || (tables.hasOffsets && tables.offsets.size != count * 4)) {
        error = "chunk tables of different lengths";
        return false;
    }
    const uint8_t* frameData = image.data + containerSize;
    const uint64_t frameSize = image.size - containerSize;
    struct Chunk {
        const uint8_t* data;
        uint64_t size, produced;
        bool snappy;
    };
    std::vector<Chunk> chunks;
    // The tables really are in the packet, so `count` is bounded by the packet's size and this
    // cannot reserve much more than the data warrants.
    chunks.reserve(size_t(count));
    uint64_t nextOffset = 0, written = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t size = readLE32(tables.sizes.data + i * 4);
        // Without an offset table the chunks lie back to back: sizes 100 and 50 give offsets 0 and
        // 100. Offsets count from the end of the container.
        const uint64_t offset = tables.hasOffsets ? readLE32(tables.offsets.data + i * 4) : nextOffset;
        nextOffset = offset + size;
        // The first test keeps `frameSize - offset` from wrapping in the second.
        if (offset > frameSize || size > frameSize - offset) {
            error = "chunk " + std::to_string(i) + " lies outside the frame data";
            return false;
        }
        const uint8_t* chunk = frameData + offset;
        uint64_t produced = 0;
        switch (tables.compressors.data[i]) {
        case kChunkNone: produced = size; break;
        case kChunkSnappy: {
            size_t length = 0;
            if (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(chunk), size_t(size), &length)) {
                error = "corrupt Snappy block in chunk " + std::to_string(i);
                return false;
            }
            produced = length;
            break;
        }
        default: error = "unknown chunk compressor " + std::to_string(tables.compressors.data[i]); return false;
        }
        // `written` never exceeds `outSize`, because each chunk passes this test before it is
        // added; that keeps the subtraction from wrapping.
        if (produced > outSize - written) {
            error = "chunks hold more than the " + std::to_string(outSize) + " bytes of the texture";
            return false;
        }
        chunks.push_back({chunk, size, produced, tables.compressors.data[i] == kChunkSnappy});
        written += produced;
    }
    // Too few bytes are refused as well, so no part of the plane is left without data from this
    // packet.
    if (written != outSize) {
        error = "chunks hold " + std::to_string(written) + " bytes, " + std::to_string(outSize) + " expected";
        return false;
    }
    plane.resize(size_t(outSize));
    uint8_t* out = plane.data();
    // Second pass: the produced sizes add up to `outSize`, so `out` stays inside the plane for
    // every chunk.
    for (const Chunk& c : chunks) {
        if (!c.snappy) {
            if (c.size > 0)
                std::memcpy(out, c.data, size_t(c.size));
        } else if (!snappyInto(c.data, c.size, out, c.produced, error)) {
            return false;
        }
        out += c.produced;
    }
    return true;
}

// `image` must have passed isImageSection: the result of textureFormatOf is not looked at, and the
// default branch takes any remaining stage as chunked.
bool readImage(const Section& image, uint64_t dxtWidth, uint64_t dxtHeight, Plane& plane, std::string& error)
{
    textureFormatOf(image.type, plane.format);
    const uint64_t expected = textureDataSize(plane.format, dxtWidth, dxtHeight);
    switch (image.type >> 4) {
    case kStageNone:
        if (image.size != expected) {
            error = "texture data of " + std::to_string(image.size) + " bytes, " + std::to_string(expected) + " expected";
            return false;
        }
        plane.data.assign(image.data, image.data + image.size);
        return true;
    case kStageSnappy:
        // snappyInto makes this check again; it is made here first so that the plane is not
        // resized for a block of the wrong length.
        if (!snappyHolds(image.data, image.size, expected, error))
            return false;
        plane.data.resize(size_t(expected));
        return snappyInto(image.data, image.size, plane.data.data(), expected, error);
    default:
        return readChunked(image, plane.data, expected, error);
    }
}

// The codec is right for a frame of one image; readFrame replaces it when there are two. BC6U and
// BC6S share a codec and are told apart by `pixelFormat` alone.
void describe(TextureFormat format, uint32_t& pixelFormat, uint32_t& codec)
{
    switch (format) {
    case TextureFormat::DXT1: pixelFormat = kPixelDXT1; codec = kCodecHap; break;
    case TextureFormat::DXT5: pixelFormat = kPixelDXT5; codec = kCodecHapAlpha; break;
    case TextureFormat::YCoCgDXT5: pixelFormat = kPixelYCoCgDXT5; codec = kCodecHapQ; break;
    case TextureFormat::RGTC1: pixelFormat = kPixelRGTC1; codec = kCodecHapAlphaOnly; break;
    case TextureFormat::BC7: pixelFormat = kPixelBC7; codec = kCodecHapR; break;
    case TextureFormat::BC6U: pixelFormat = kPixelBC6U; codec = kCodecHapHDR; break;
    case TextureFormat::BC6S: pixelFormat = kPixelBC6S; codec = kCodecHapHDR; break;
    }
}

} // namespace

int bytesPerBlock(TextureFormat format)
{
    return format == TextureFormat::DXT1 || format == TextureFormat::RGTC1 ? 8 : 16;
}

uint64_t textureDataSize(TextureFormat format, uint64_t width, uint64_t height)
{
    // Each side is rounded up to whole blocks: 5 x 4 in DXT1 is 2 * 1 blocks of 8 bytes, 16 in
    // all.
    return ((width + 3) / 4) * ((height + 3) / 4) * uint64_t(bytesPerBlock(format));
}

bool readFrame(const uint8_t* packet, size_t size, int width, int height, int maxTextureSize, Frame& frame,
               std::string& error)
{
    // Cleared first and set only at the very end, so a failed read leaves a frame with no planes
    // even if the plane buffers were already changed.
    frame.planeCount = 0;
    if (width <= 0 || height <= 0) {
        error = "no picture size";
        return false;
    }
    // Rounds up to a multiple of 4: 1918 becomes 1920, while 1080 stays 1080.
    const uint64_t dxtWidth = (uint64_t(width) + 3) & ~uint64_t(3);
    const uint64_t dxtHeight = (uint64_t(height) + 3) & ~uint64_t(3);
    // This also bounds the expected texture size before any plane is allocated.
    if (dxtWidth > uint64_t(maxTextureSize) || dxtHeight > uint64_t(maxTextureSize)) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " exceeds the largest texture (" + std::to_string(maxTextureSize) + ")";
        return false;
    }
    if (packet == nullptr) {
        error = "empty packet";
        return false;
    }
    Section top;
    uint64_t used = 0;
    if (!readSection(packet, size, top, used, error))
        return false;

    Section images[2];
    int imageCount = 0;
    if (top.type == kMultipleImages) {
        for (uint64_t at = 0; at < top.size;) {
            Section s;
            if (!readSection(top.data + at, top.size - at, s, used, error))
                return false;
            at += used;
            // Sections that are not images are skipped, so they do not count towards the two
            // allowed.
            if (!isImageSection(s.type))
                continue;
            // Must come before the store below, as `images` has room for two.
            if (imageCount == 2) {
                error = "more than two images in one frame";
                return false;
            }
            images[imageCount++] = s;
        }
        if (imageCount == 0) {
            error = "no image in the frame";
            return false;
        }
    } else if (isImageSection(top.type)) {
        images[imageCount++] = top;
    } else {
        error = "unknown section type " + std::to_string(top.type);
        return false;
    }

    // The only pair accepted is YCoCgDXT5 with RGTC1, in either order in the packet; after the
    // swap the colour plane is planes[0] and the alpha plane planes[1].
    if (imageCount == 2) {
        TextureFormat a, b;
        textureFormatOf(images[0].type, a);
        textureFormatOf(images[1].type, b);
        if (a == TextureFormat::RGTC1 && b == TextureFormat::YCoCgDXT5)
            std::swap(images[0], images[1]);
        else if (!(a == TextureFormat::YCoCgDXT5 && b == TextureFormat::RGTC1)) {
            error = "unsupported pair of images";
            return false;
        }
    }
    for (int i = 0; i < imageCount; ++i)
        if (!readImage(images[i], dxtWidth, dxtHeight, frame.planes[i], error))
            return false;

    // The first plane decides the codec of a single-image frame. With two images, both the codec
    // and the planes' pixel formats are replaced below by those of the pair.
    describe(frame.planes[0].format, frame.planes[0].pixelFormat, frame.codecType);
    if (imageCount == 2) {
        frame.codecType = kCodecHapQAlpha;
        frame.planes[0].pixelFormat = kPixelYCoCgAlpha;
        frame.planes[1].pixelFormat = kPixelYCoCgAlpha;
    }
    frame.width = width;
    frame.height = height;
    frame.dxtWidth = int(dxtWidth);
    frame.dxtHeight = int(dxtHeight);
    // With one image, planes[1] may still hold data from an earlier packet; this count tells which
    // planes belong to the frame.
    frame.planeCount = imageCount;
    return true;
}

} // namespace platform::hap
