// The newest-frame hand-over between a capture or PipeWire thread and the
// message thread: only the newest picture is taken, a held picture stays put
// until the next take, and under a racing writer no taken picture is torn.
#include "platform/frames/LatestFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::LatestFrame;

namespace {
void writeFrame(LatestFrame& frames, uint8_t value, int32_t width = 8, int32_t height = 4)
{
    auto& buffer = frames.writeBuffer();
    buffer.resize(width, height);
    std::fill(buffer.pixels.begin(), buffer.pixels.end(), value);
    frames.publish();
}
} // namespace

TEST(LatestFrameTest, TheReaderTakesOnlyTheNewestAndKeepsItUntilTheNextTake)
{
    LatestFrame frames;
    EXPECT_FALSE(frames.take());
    EXPECT_FALSE(frames.hasFrame());

    writeFrame(frames, 1);
    writeFrame(frames, 2);
    writeFrame(frames, 3, 2, 2);
    ASSERT_TRUE(frames.take());
    EXPECT_EQ(frames.readBuffer().pixels[0], 3);
    EXPECT_EQ(frames.readBuffer().width, 2);
    EXPECT_EQ(frames.readBuffer().stride, 8);

    // Nothing new: the held picture stays, even while the writer fills the next.
    EXPECT_FALSE(frames.take());
    frames.writeBuffer().resize(8, 4);
    std::fill(frames.writeBuffer().pixels.begin(), frames.writeBuffer().pixels.end(), 9);
    EXPECT_EQ(frames.readBuffer().pixels[0], 3);
    frames.publish();
    ASSERT_TRUE(frames.take());
    EXPECT_EQ(frames.readBuffer().pixels.back(), 9);
}

TEST(LatestFrameTest, ARacingWriterNeverTearsAPictureTheReaderHolds)
{
    LatestFrame frames;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= 20000; ++n)
            writeFrame(frames, uint8_t(n % 251), 64, 64);
        done = true;
    });
    int taken = 0, torn = 0;
    for (;;) {
        // Read before taking, so the last frame is taken even when the writer
        // finished before the reader first looked.
        const bool finished = done;
        if (!frames.take()) {
            if (finished)
                break;
            continue;
        }
        ++taken;
        const auto& pixels = frames.readBuffer().pixels;
        for (const uint8_t p : pixels)
            torn += p != pixels[0];
    }
    writer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
}
