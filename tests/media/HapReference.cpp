/*
 * Builds the expected pictures for the Hap tests by running the Hap frame reader and FFmpeg's
 * decoder over one movie in step, pairing each compressed frame with its decoded pixels, and
 * compares pictures within a tolerance.
 */
#include "tests/media/HapReference.h"

#include "platform/hap/HapFrameReader.h"
#include "platform/media/VideoDecoder.h"

namespace testing_support {

HapReference::HapReference(const std::string& path)
{
    platform::hap::HapFrameReader reader(path, 16384);
    platform::VideoDecoder decoder(path, platform::VideoDecoder::Output::Bgra);
    // Not ASSERT: a fatal assertion returns from the function, which a constructor does not allow.
    EXPECT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_TRUE(decoder.isOpen()) << decoder.error();
    width = reader.width();
    height = reader.height();
    for (;;) {
        Entry entry;
        entry.frame = std::make_shared<platform::hap::Frame>();
        std::string error;
        // A read error ends the loop just as the end of the movie does, so callers check the
        // number of frames.
        if (reader.next(*entry.frame, entry.time, error) != platform::hap::HapFrameReader::Result::Frame)
            break;
        platform::VideoFrame decoded;
        if (!decoder.nextFrame(decoded)) {
            ADD_FAILURE() << "FFmpeg decoded fewer frames";
            break;
        }
        for (int y = 0; y < decoded.height; ++y)
            for (int x = 0; x < decoded.width; ++x) {
                const uint8_t* p = decoded.pixels + y * decoded.stride + x * 4;
                // Swaps BGRA to RGBA and drops the padding that `stride` may add to a row.
                entry.picture.push_back(Rgba8{p[2], p[1], p[0], p[3]});
            }
        frames.push_back(std::move(entry));
    }
}

void expectPicture(const std::vector<Rgba8>& got, const std::vector<Rgba8>& want, int width, int height, int tolerance,
                   bool opaque, const std::string& what)
{
    // Guards the indexing below. A failure returns from this function only; the calling test goes
    // on.
    ASSERT_GE(got.size(), size_t(width) * size_t(height)) << what;
    ASSERT_GE(want.size(), size_t(width) * size_t(height)) << what;
    int bad = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba8 expected = want[size_t(y * width + x)];
            if (opaque)
                expected.a = 255;
            const Rgba8 have = got[size_t(y * width + x)];
            if (!near(have, expected, tolerance) && bad++ < 3)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << have << " vs " << expected;
        }
}

} // namespace testing_support
