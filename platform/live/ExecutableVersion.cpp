/*
 * Walks a Windows program file from its DOS header to its version resource and turns the product
 * version into text. versionResource goes through the headers, the section table and the resource
 * tree; fileOffset translates image addresses into file positions, and Reader checks the bounds of
 * what it fetches. A missing or out-of-range piece becomes an empty optional, which is passed up
 * until executableProductVersion returns an empty string.
 */
#include "platform/live/ExecutableVersion.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

namespace platform {
namespace {

// Position of the resource table among the data directories, counted from 0.
constexpr uint32_t resourceDirectoryIndex = 2;
constexpr uint32_t versionResourceType = 16;
constexpr uint32_t fixedInfoSignature = 0xFEEF04BD;
// The high bit of an entry's target marks a further directory; the other 31 bits are an offset
// from the start of the resource section.
constexpr uint32_t subdirectoryFlag = 0x80000000u;
// A version resource is a few kilobytes; more is not one.
constexpr uint32_t maxVersionBytes = 64 * 1024;
constexpr uint16_t maxSections = 96;

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : in(file, std::ios::binary)
    {
        if (in) {
            in.seekg(0, std::ios::end);
            size = static_cast<uint64_t>(in.tellg());
        }
    }
    bool ok() const { return static_cast<bool>(in); }

    std::optional<std::vector<uint8_t>> bytes(uint64_t offset, uint64_t count)
    {
        // Subtracting avoids the wrap that offset + count could suffer, and the first test keeps
        // size - offset from going below zero. Being done before the allocation, the check also
        // limits the buffer to the size of the file.
        if (offset > size || count > size - offset)
            return std::nullopt;
        std::vector<uint8_t> data(count);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(count));
        if (static_cast<uint64_t>(in.gcount()) != count) {
            // A short read leaves the fail bit set, and with it later reads would fail too.
            in.clear();
            return std::nullopt;
        }
        return data;
    }
    // Assembles the bytes from lowest to highest, whatever the host's byte order: 50 45 00 00
    // gives 0x00004550.
    std::optional<uint32_t> u32(uint64_t offset)
    {
        const auto b = bytes(offset, 4);
        return b ? std::optional<uint32_t>(uint32_t((*b)[0]) | uint32_t((*b)[1]) << 8 | uint32_t((*b)[2]) << 16 |
                                           uint32_t((*b)[3]) << 24)
                 : std::nullopt;
    }
    std::optional<uint16_t> u16(uint64_t offset)
    {
        const auto b = bytes(offset, 2);
        return b ? std::optional<uint16_t>(uint16_t((*b)[0] | (*b)[1] << 8)) : std::nullopt;
    }

private:
    std::ifstream in;
    uint64_t size = 0;
};

struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// Maps an image address to a file position. For a section with virtualAddress 0x3000, rawOffset
// 0x1200 and rawSize 0x400, rva 0x3010 gives 0x1210, while 0x3400 lies past the bytes stored on
// disk and does not match. The comparison with virtualAddress must come first, or the unsigned
// subtraction would wrap.
std::optional<uint64_t> fileOffset(const std::vector<Section>& sections, uint32_t rva)
{
    for (const Section& s : sections) {
        const uint32_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent && rva - s.virtualAddress < s.rawSize)
            return uint64_t(s.rawOffset) + (rva - s.virtualAddress);
    }
    return std::nullopt;
}

// The first entry of a resource directory, or the one with `id` when given;
// its offset within the resource section and whether it is a directory.
std::optional<uint32_t> directoryEntry(Reader& r, uint64_t sectionStart, uint32_t directory,
                                       std::optional<uint32_t> id, bool wantDirectory)
{
    // A directory starts with 16 bytes, the last four of which count its named and its numbered
    // entries. Entries of 8 bytes follow: a name or id, then the target.
    const auto named = r.u16(sectionStart + directory + 12);
    const auto ids = r.u16(sectionStart + directory + 14);
    if (!named || !ids)
        return std::nullopt;
    const uint32_t count = uint32_t(*named) + *ids;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = sectionStart + directory + 16 + uint64_t(i) * 8;
        const auto name = r.u32(entry);
        const auto target = r.u32(entry + 4);
        if (!name || !target)
            return std::nullopt;
        // Named entries have the high bit set in this word, so they cannot equal a small id such
        // as 16.
        if (id && *name != *id)
            continue;
        // The caller knows which level it is on, so an entry of the wrong kind ends the search.
        // The walk is thus always at most three levels deep, even if targets point back up the
        // tree.
        if (((*target & subdirectoryFlag) != 0) != wantDirectory)
            return std::nullopt;
        return *target & ~subdirectoryFlag;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> versionResource(Reader& r)
{
    const auto peOffset = r.u32(0x3C);
    const auto mz = r.u16(0);
    if (!mz || *mz != 0x5A4D || !peOffset)
        return std::nullopt;
    const auto signature = r.u32(*peOffset);
    if (!signature || *signature != 0x00004550)
        return std::nullopt;
    // The COFF header follows the 4-byte signature and is 20 bytes long, with the optional header
    // right behind it.
    const uint64_t coff = uint64_t(*peOffset) + 4;
    const auto sectionCount = r.u16(coff + 2);
    const auto optionalSize = r.u16(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = r.u16(optional);
    if (!sectionCount || !optionalSize || !magic || *sectionCount > maxSections)
        return std::nullopt;
    // The data directories start at 112 in a 64-bit optional header and at 96 in a 32-bit one,
    // with their count in the four bytes before. The resource entry is the third of 8 bytes each,
    // so a 64-bit header must declare at least 112 + 24 = 136 bytes.
    const uint64_t directories = *magic == 0x20B ? 112 : *magic == 0x10B ? 96 : 0;
    const auto directoryCount = r.u32(optional + directories - 4);
    if (directories == 0 || !directoryCount || *directoryCount <= resourceDirectoryIndex ||
        directories + (resourceDirectoryIndex + 1) * 8 > *optionalSize)
        return std::nullopt;
    const auto resourceRva = r.u32(optional + directories + resourceDirectoryIndex * 8);
    if (!resourceRva || *resourceRva == 0)
        return std::nullopt;

    std::vector<Section> sections;
    // The section table begins where the declared size of the optional header ends, and each
    // section header takes 40 bytes.
    const uint64_t table = optional + *optionalSize;
    for (uint16_t i = 0; i < *sectionCount; ++i) {
        const uint64_t header = table + uint64_t(i) * 40;
        const auto vsize = r.u32(header + 8), vaddr = r.u32(header + 12), rsize = r.u32(header + 16),
                   roffset = r.u32(header + 20);
        if (!vsize || !vaddr || !rsize || !roffset)
            return std::nullopt;
        sections.push_back({*vaddr, *vsize, *roffset, *rsize});
    }
    const auto start = fileOffset(sections, *resourceRva);
    if (!start)
        return std::nullopt;
    // Type, then name, then language: the first of each below the version type.
    const auto byName = directoryEntry(r, *start, 0, versionResourceType, true);
    const auto byLanguage = byName ? directoryEntry(r, *start, *byName, std::nullopt, true) : std::nullopt;
    const auto leaf = byLanguage ? directoryEntry(r, *start, *byLanguage, std::nullopt, false) : std::nullopt;
    if (!leaf)
        return std::nullopt;
    // The leaf's offset is relative to the resource section, but the address stored there is
    // relative to the image, so it has to go through fileOffset again.
    const auto dataRva = r.u32(*start + *leaf);
    const auto dataSize = r.u32(*start + *leaf + 4);
    if (!dataRva || !dataSize || *dataSize > maxVersionBytes)
        return std::nullopt;
    const auto dataOffset = fileOffset(sections, *dataRva);
    return dataOffset ? r.bytes(*dataOffset, *dataSize) : std::nullopt;
}

// The caller must make sure that four bytes are present from `at` on.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

} // namespace

std::string executableProductVersion(const std::filesystem::path& file)
{
    std::error_code error;
    // Checked before opening, since opening a pipe could wait for a writer.
    if (!std::filesystem::is_regular_file(file, error))
        return {};
    Reader reader(file);
    if (!reader.ok())
        return {};
    const auto resource = versionResource(reader);
    if (!resource)
        return {};
    // The fixed part follows the key "VS_VERSION_INFO" on a 32-bit boundary;
    // looking for its signature spares decoding the key's padding.
    const auto& b = *resource;
    // The fixed part is 52 bytes long, so the bound keeps the product fields read below inside the
    // resource as well.
    for (size_t at = 0; at + 52 <= b.size(); at += 4) {
        if (le32(b, at) != fixedInfoSignature)
            continue;
        // Each word holds two numbers, the upper half first: 0x000B0003 and 0x00040000 give
        // "11.3.4".
        const uint32_t productMs = le32(b, at + 16), productLs = le32(b, at + 20);
        return std::to_string(productMs >> 16) + "." + std::to_string(productMs & 0xFFFF) + "." +
               std::to_string(productLs >> 16);
    }
    return {};
}

} // namespace platform
