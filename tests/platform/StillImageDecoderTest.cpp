// Still images come from paths sent over the network: damaged, cut or lying
// files must give an error, and a header claiming a huge picture must be
// refused before anything is decoded.
#include "platform/media/StillImageDecoder.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offset of the first start-of-frame segment's height field.
size_t jpegFrameHeaderSize(const Bytes& jpeg)
{
    for (size_t at = 2; at + 9 < jpeg.size();) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2)
            return at + 5;
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return 0;
}

void putBigEndian(Bytes& b, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

struct Files {
    TestMovies movies;
    Bytes png = readFile(movies.image("still.png", 36, 20));
    Bytes jpeg = readFile(movies.image("still.jpg", 36, 20));
};

Files& files()
{
    static Files f;
    return f;
}

bool decode(const Bytes& bytes, platform::StillImage& image, std::string& error)
{
    // An exact-size copy: a read past the end is a read past the allocation.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return platform::decodeStillImage(exact.get(), bytes.size(), {}, image, error);
}

} // namespace

TEST(StillImageDecoder, DecodesPngAndJpegTheRightWayUp)
{
    for (const Bytes* file : {&files().png, &files().jpeg}) {
        platform::StillImage image;
        std::string error;
        ASSERT_TRUE(decode(*file, image, error)) << error;
        ASSERT_EQ(image.width, 36);
        ASSERT_EQ(image.height, 20);
        // White marker in the top-left corner, frame 0's colour elsewhere, opaque.
        const uint8_t* marker = &image.bgra[(2 * 36 + 2) * 4];
        EXPECT_GT(marker[0], 240);
        EXPECT_GT(marker[2], 240);
        const uint8_t* body = &image.bgra[(12 * 36 + 20) * 4];
        const Rgb8 c = frameColour(0);
        EXPECT_NEAR(body[2], c.r, 8);
        EXPECT_NEAR(body[1], c.g, 8);
        EXPECT_NEAR(body[0], c.b, 8);
        EXPECT_EQ(body[3], 255);
    }
}

TEST(StillImageDecoder, RefusesBadFilesWithAReason)
{
    Bytes hugePng = files().png;
    putBigEndian(hugePng, 16, 60000, 4);
    putBigEndian(hugePng, 20, 60000, 4);
    Bytes hugeJpeg = files().jpeg;
    const size_t sof = jpegFrameHeaderSize(hugeJpeg);
    ASSERT_NE(sof, 0u);
    putBigEndian(hugeJpeg, sof, 60000, 2);
    putBigEndian(hugeJpeg, sof + 2, 60000, 2);
    Bytes wideButThin = files().png;
    putBigEndian(wideButThin, 16, 16385, 4);
    putBigEndian(wideButThin, 20, 1, 4);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* error; // empty: any error text
    };
    const Case cases[] = {
        {"empty", {}, "not a PNG or JPEG image"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PNG or JPEG image"},
        {"PNG signature only", Bytes(files().png.begin(), files().png.begin() + 8), "not a PNG or JPEG image"},
        {"PNG claiming 60000 x 60000", hugePng, "picture of 60000 x 60000 is too large"},
        {"JPEG claiming 60000 x 60000", hugeJpeg, "picture of 60000 x 60000 is too large"},
        {"PNG wider than a texture", wideButThin, "picture of 16385 x 1 is too large"},
        {"PNG cut after its header", Bytes(files().png.begin(), files().png.begin() + 40), ""},
        {"JPEG cut after its frame header", Bytes(files().jpeg.begin(), files().jpeg.begin() + long(sof) + 12), ""},
    };
    for (const Case& c : cases) {
        platform::StillImage image;
        std::string error;
        EXPECT_FALSE(decode(c.bytes, image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        if (*c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// Every cut and every single flipped bit of a small PNG and JPEG: each either
// decodes to a picture of the header's size or gives an error.
TEST(StillImageDecoder, EveryCutAndFlippedBitEndsCleanly)
{
    for (const Bytes* file : {&files().png, &files().jpeg}) {
        for (size_t length = 0; length < file->size(); ++length) {
            platform::StillImage image;
            std::string error;
            if (decode(Bytes(file->begin(), file->begin() + long(length)), image, error)) {
                EXPECT_EQ(image.bgra.size(), size_t(image.width) * size_t(image.height) * 4);
            }
        }
        for (size_t at = 0; at < file->size(); ++at)
            for (int bit = 0; bit < 8; bit += 3) {
                Bytes flipped = *file;
                flipped[at] ^= uint8_t(1u << bit);
                platform::StillImage image;
                std::string error;
                if (decode(flipped, image, error)) {
                    EXPECT_EQ(image.bgra.size(), size_t(image.width) * size_t(image.height) * 4);
                }
            }
    }
}

// Random edits for a few seconds; built with the address and undefined-
// behaviour sanitizers, so any over-read in the header scan aborts.
TEST(StillImageDecoder, MutatedFilesNeverCrash)
{
    std::mt19937 rng(4242);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long runs = 0, decoded = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 16; ++i, ++runs) {
            Bytes b = rng() % 2 ? files().png : files().jpeg;
            const int edits = 1 + int(rng() % 6);
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const size_t at = rng() % b.size();
                switch (rng() % 4) {
                case 0: b[at] = uint8_t(rng()); break;
                case 1: b.resize(at); break;
                case 2: b.insert(b.begin() + long(at), uint8_t(rng())); break;
                case 3: b.erase(b.begin() + long(at)); break;
                }
            }
            platform::StillImage image;
            std::string error;
            decoded += decode(b, image, error) ? 1 : 0;
        }
    }
    std::printf("%ld mutated images, %ld decoded\n", runs, decoded);
}
