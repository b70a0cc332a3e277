// The Hap frame reader on mutated frames for a few seconds, under the address
// and undefined-behaviour sanitizers: any over-read or overflow aborts.
#include "platform/hap/HapFrame.h"
#include "platform/media/SampleReader.h"
#include "tests/platform/HapSections.h"
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace testing_support;

namespace {

// The picture size goes along because readFrame takes it separately from the packet.
struct Seed {
    Bytes packet;
    int width, height;
};

// Four frames built by hand and two from each of three encoded movies, ten in all, covering whole,
// chunked and two-plane layouts.
std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    const Bytes dxt5 = texturePattern(64), dxt1 = texturePattern(32);
    out.push_back({section(0xBB, snappyCompress(dxt1)), 8, 8});
    out.push_back({chunkedImage(0xE, dxt5, 3, true), 8, 8});
    out.push_back({chunkedImage(0xF, dxt5, 4, false), 8, 8});
    out.push_back({section(0x0D, join({section(0xBF, snappyCompress(dxt5)), section(0xA1, dxt1)})), 8, 8});

    TestMovies movies;
    MovieRecipe recipe;
    recipe.frames = 2;
    for (auto codec : {MovieCodec::Hap, MovieCodec::HapAlpha, MovieCodec::HapQ}) {
        recipe.codec = codec;
        recipe.chunks = codec == MovieCodec::Hap ? 1 : 4;
        platform::SampleReader reader(movies.movie(recipe));
        platform::Sample sample;
        // The bytes are copied, as the seeds outlive both the reader and the movies.
        while (reader.next(sample))
            out.push_back({Bytes(sample.data, sample.data + sample.size), reader.width(), reader.height()});
    }
    return out;
}

// Makes one to four random edits in place; the packet may shrink to nothing, so edits that need
// existing bytes check for them first.
void mutate(Bytes& b, std::mt19937& rng)
{
    // Gives an index below n, or 0 when n is 0, which avoids a division by zero.
    auto pick = [&](size_t n) { return size_t(rng() % (n ? n : 1)); };
    // Values at the edges of 8, 24, 31 and 32 bits; 0xFFFFFFF0 wraps to 0 once 16 is added.
    const uint32_t interesting[] = {0, 1, 3, 4, 0x7F, 0xFF, 0xFFFF, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0};
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
        case 0:
            if (!b.empty())
                b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty())
                b[pick(b.size())] = uint8_t(rng());
            break;
        case 2:
            if (b.size() >= 4) {
                const uint32_t v = interesting[rng() % (sizeof interesting / sizeof interesting[0])];
                // The last start that leaves room for four bytes is size - 4; a packet of four
                // bytes gives 0.
                const size_t at = pick(b.size() - 3);
                for (int i = 0; i < 4; ++i)
                    b[at + size_t(i)] = uint8_t(v >> (8 * i));
            }
            break;
        case 3: b.resize(pick(b.size() + 1)); break;
        case 4:
            if (!b.empty())
                b.erase(b.begin() + long(pick(b.size())));
            break;
        case 5: b.insert(b.begin() + long(pick(b.size() + 1)), uint8_t(rng())); break;
        }
    }
}

TEST(HapFuzz, MutatedFramesNeverCrash)
{
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 8u);
    // A fixed seed repeats the same mutations, though how many fit into the time varies.
    std::mt19937 rng(12345);
    // Shared by all runs, so readFrame also meets what the previous packet left behind.
    platform::hap::Frame frame;
    std::string error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    long runs = 0, accepted = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 64; ++i, ++runs) {
            const Seed& seed = corpus[rng() % corpus.size()];
            Bytes packet = seed.packet;
            mutate(packet, rng);
            // An exact-size copy, so that the sanitizer sees any read past its end.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[packet.size()]);
            std::copy(packet.begin(), packet.end(), exact.get());
            // About one run in sixteen gets a width from 0 to 69, so that sound packets also meet
            // a size they do not fit.
            const int width = rng() % 16 == 0 ? int(rng() % 70) : seed.width;
            if (platform::hap::readFrame(exact.get(), packet.size(), width, seed.height, 4096, frame, error)) {
                ++accepted;
                // An accepted frame must hold exactly the bytes its padded size calls for, plane
                // by plane, since colour and alpha can differ in block size.
                for (int p = 0; p < frame.planeCount; ++p)
                    ASSERT_EQ(frame.planes[p].data.size(),
                              platform::hap::textureDataSize(frame.planes[p].format, uint64_t(frame.dxtWidth), uint64_t(frame.dxtHeight)));
            }
        }
    }
    RecordProperty("runs", int(runs));
    std::printf("%ld mutated frames, %ld accepted\n", runs, accepted);
}

} // namespace
