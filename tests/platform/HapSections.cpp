/*
 * Assembles Hap frames as byte vectors, from the inside out: section() puts a size and type header
 * in front of a payload, and the results are joined and wrapped again. chunkedImage() takes the
 * whole path: it cuts a texture into pieces, fills the per-chunk tables while appending the
 * pieces, then nests the tables in front of the frame data. Nothing is kept between calls.
 */
#include "tests/platform/HapSections.h"

#include <snappy.h>

namespace testing_support {

Bytes section(uint8_t type, const Bytes& data, bool longHeader)
{
    Bytes out;
    const uint32_t size = uint32_t(data.size());
    // Three zero size bytes announce the eight-byte header, so an empty payload can't use the
    // short form: its zero size would be read as that mark. A size of 0x012345 gives 45 23 01 and
    // the type.
    if (longHeader || size == 0 || size > 0xFFFFFF)
        out = {0, 0, 0, type, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    else
        out = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), type};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

Bytes snappyCompress(const Bytes& data)
{
    std::string out;
    snappy::Compress(reinterpret_cast<const char*>(data.data()), data.size(), &out);
    return Bytes(out.begin(), out.end());
}

Bytes texturePattern(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 7 + i / 251 + seed);
    return out;
}

Bytes chunkedImage(uint8_t formatNibble, const Bytes& texture, int chunks, bool offsets)
{
    Bytes compressors, sizes, offsetTable, frameData;
    const size_t piece = texture.size() / size_t(chunks);
    for (int i = 0; i < chunks; ++i) {
        const size_t begin = piece * size_t(i);
        // The last chunk takes the remainder: 10 bytes in 3 chunks are cut at 0, 3 and 6, and the
        // last holds 4. `chunks` must be at least 1.
        const size_t end = i == chunks - 1 ? texture.size() : begin + piece;
        Bytes chunk(texture.begin() + long(begin), texture.begin() + long(end));
        const bool compress = i % 2 == 1;
        if (compress)
            chunk = snappyCompress(chunk);
        compressors.push_back(compress ? 0x0B : 0x0A);
        const Bytes size = le32({uint32_t(chunk.size())});
        // Taken before the chunk is appended, so it is where the chunk starts, counted from the
        // end of the instructions section.
        const Bytes offset = le32({uint32_t(frameData.size())});
        sizes.insert(sizes.end(), size.begin(), size.end());
        offsetTable.insert(offsetTable.end(), offset.begin(), offset.end());
        frameData.insert(frameData.end(), chunk.begin(), chunk.end());
    }
    Bytes instructions = join({section(0x02, compressors), section(0x03, sizes)});
    if (offsets)
        instructions = join({instructions, section(0x04, offsetTable)});
    return section(uint8_t(0xC0 | formatNibble), join({section(0x01, instructions), frameData}));
}

} // namespace testing_support
