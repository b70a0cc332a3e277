#pragma once
// Builds Hap frames from sections, for frames FFmpeg cannot write (Hap Q
// Alpha, alpha-only, chunk tables with offsets) and for damaged ones.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

Bytes section(uint8_t type, const Bytes& data, bool longHeader = false);
Bytes join(std::initializer_list<Bytes> parts);
Bytes le32(std::initializer_list<uint32_t> values);
Bytes snappyCompress(const Bytes& data);
// Texture data whose bytes follow from their position, so that misplaced
// chunks show.
Bytes texturePattern(size_t size, uint8_t seed = 0);
// An image section with decode instructions: `chunks` pieces of `texture`,
// Snappy-compressed every other one, with or without an offset table.
Bytes chunkedImage(uint8_t formatNibble, const Bytes& texture, int chunks, bool offsets);

} // namespace testing_support
