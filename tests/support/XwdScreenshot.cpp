/*
 * Turns the output of the xwd program into RGB pixels and compares chosen points with expected
 * colours. captureRoot() collects the dump from a pipe, and parse() checks its header against the
 * real size before it touches a pixel, so a cut-off dump gives an empty result. waitForScreen()
 * repeats this, with the caller's `idle` before each try, until the points match or the attempts
 * run out.
 */
#include "tests/support/XwdScreenshot.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {
std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Scales a masked channel to 0-255.
int channel(std::uint32_t pixel, std::uint32_t mask)
{
    // Without this the loop below would find no set bit to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // The largest value the channel can hold. For mask 0xF800 the shift is 11 and the maximum 31,
    // so a stored 31 becomes 255 and 16 becomes 131.
    const std::uint32_t max = mask >> shift;
    return int(((pixel & mask) >> shift) * 255u / max);
}

constexpr std::size_t headerFields = 25;
constexpr std::size_t colourEntrySize = 12;
} // namespace

std::optional<XwdScreenshot> XwdScreenshot::captureRoot()
{
    FILE* pipe = popen("xwd -root -silent", "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::vector<std::uint8_t> dump;
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        dump.insert(dump.end(), buffer, buffer + got);
    // A failing xwd makes the whole dump void, even if some bytes arrived.
    if (pclose(pipe) != 0)
        return std::nullopt;
    return parse(dump);
}

std::optional<XwdScreenshot> XwdScreenshot::parse(const std::vector<std::uint8_t>& dump)
{
    if (dump.size() < headerFields * 4)
        return std::nullopt;
    std::uint32_t field[headerFields];
    for (std::size_t i = 0; i < headerFields; ++i)
        field[i] = bigEndian32(dump.data() + i * 4);
    const std::uint32_t headerSize = field[0], version = field[1], format = field[2];
    const std::uint32_t width = field[4], height = field[5], byteOrder = field[7];
    const std::uint32_t bitsPerPixel = field[11], bytesPerLine = field[12];
    const std::uint32_t redMask = field[14], greenMask = field[15], blueMask = field[16];
    const std::uint32_t colours = field[19];
    constexpr std::uint32_t zPixmap = 2;
    // The limits keep width * (bitsPerPixel / 8) within 32 bits, and a line of at least one pixel
    // rules out a division by zero below.
    if (version != 7 || format != zPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 ||
        height == 0 || width > 16384 || height > 16384 || bytesPerLine < width * (bitsPerPixel / 8))
        return std::nullopt;
    // The pixels follow the header and the colour table. The sum is made in size_t because both
    // numbers come from the dump and could wrap in 32 bits.
    const std::size_t dataStart = std::size_t(headerSize) + std::size_t(colours) * colourEntrySize;
    // Dividing the bytes that are left avoids a product of height and line length that might
    // overflow.
    if (dataStart > dump.size() || (dump.size() - dataStart) / bytesPerLine < height)
        return std::nullopt;

    XwdScreenshot shot;
    shot.w = int(width);
    shot.h = int(height);
    shot.pixels.resize(std::size_t(width) * height);
    const std::size_t bytes = bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are bytesPerLine apart, which may be more than the pixels need because of padding.
        const std::uint8_t* row = dump.data() + dataStart + std::size_t(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * bytes;
            std::uint32_t pixel = 0;
            // Byte order 0 means least significant byte first: bytes 11 22 33 (hex) become
            // 0x332211, and 0x112233 in the other order.
            for (std::size_t i = 0; i < bytes; ++i)
                pixel |= std::uint32_t(p[byteOrder == 0 ? i : bytes - 1 - i]) << (8 * i);
            shot.pixels[std::size_t(y) * width + x] = {channel(pixel, redMask), channel(pixel, greenMask),
                                                        channel(pixel, blueMask)};
        }
    }
    return shot;
}

Rgb8 XwdScreenshot::pixel(int x, int y) const
{
    // No channel can be -1, so at tolerance 0 a point off the screen matches no colour.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {-1, -1, -1};
    return pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
}

bool near(Rgb8 a, Rgb8 b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string toString(Rgb8 c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

std::string waitForScreen(const std::vector<ScreenPoint>& points, int tolerance, int attempts,
                          const std::function<void()>& idle)
{
    // Stays the answer when not one screenshot could be taken.
    std::string mismatch = "xwd -root failed";
    for (int attempt = 0; attempt < attempts; ++attempt) {
        idle();
        const auto shot = XwdScreenshot::captureRoot();
        if (!shot)
            continue;
        // Each readable screenshot starts a new report; a failed one leaves the previous report
        // standing.
        mismatch.clear();
        for (const auto& p : points)
            if (!near(shot->pixel(p.x, p.y), p.colour, tolerance))
                mismatch += std::to_string(p.x) + "," + std::to_string(p.y) + " shows " + toString(shot->pixel(p.x, p.y)) + "; ";
        if (mismatch.empty())
            break;
    }
    return mismatch;
}

} // namespace testing_support
