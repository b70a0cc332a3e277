// Pictures prepared ahead of their time: the next ones not yet taken, as
// they are queued and as earlier ones are taken, each travelling with what
// was prepared for it and let go of with it.
#include "platform/player/VideoOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::MediaTime;
using platform::PixelBuffer;
using platform::VideoOutput;

MediaTime frameTime(int frame) { return MediaTime::make(frame, 30); }

// Pictures carry their frame number as width; what is prepared for one is
// its number too, and notes when it is let go of.
struct Script {
    std::vector<int> prepared, released;
    VideoOutput output; // after the lists its preparations write to

    explicit Script(size_t ahead)
    {
        output.setPrepare(
            [this](const std::shared_ptr<const PixelBuffer>& picture) {
                prepared.push_back(picture->width);
                const int frame = picture->width;
                return std::shared_ptr<void>(new int(frame), [this](void* p) {
                    released.push_back(*static_cast<int*>(p));
                    delete static_cast<int*>(p);
                });
            },
            ahead);
    }
    void push(int frame)
    {
        auto picture = std::make_shared<PixelBuffer>();
        picture->width = frame;
        output.push(frameTime(frame), picture);
    }
    // The frame taken at `frame`'s time and the frame its preparation was for (-1: none).
    std::pair<int, int> take(int frame)
    {
        const auto taken = output.takeForItemTime(frameTime(frame));
        return {taken.buffer ? taken.buffer->width : -1,
                taken.prepared ? *static_cast<int*>(taken.prepared.get()) : -1};
    }
};

TEST(VideoOutputPrepare, TheNextPicturesArePreparedAsTheyAreQueuedAndTaken)
{
    Script s(2);
    for (int frame = 0; frame < 5; ++frame)
        s.push(frame);
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 1}));

    EXPECT_EQ(s.take(0), std::make_pair(0, 0));
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.take(1), std::make_pair(1, 1));
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 1, 2, 3}));

    // Skipping past prepared pictures lets go of what was prepared for them.
    EXPECT_EQ(s.take(4), std::make_pair(4, -1));
    EXPECT_EQ(s.released, (std::vector<int>{0, 1, 2, 3}));
    s.push(5);
    s.push(6);
    s.push(7);
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 1, 2, 3, 5, 6}));

    s.output.flush();
    EXPECT_EQ(s.released, (std::vector<int>{0, 1, 2, 3, 5, 6}));
}

TEST(VideoOutputPrepare, APictureQueuedBehindTheOneTakenIsNotPrepared)
{
    Script s(1);
    s.push(3);
    EXPECT_EQ(s.take(3), std::make_pair(3, 3));
    s.push(2); // decoded late: never due any more
    s.push(4);
    EXPECT_EQ(s.prepared, (std::vector<int>{3, 4}));
}

TEST(VideoOutputPrepare, WithoutAPrepareNothingTravels)
{
    VideoOutput output;
    auto picture = std::make_shared<PixelBuffer>();
    picture->width = 1;
    output.push(frameTime(0), picture);
    const auto taken = output.takeForItemTime(frameTime(0));
    EXPECT_EQ(taken.buffer, picture);
    EXPECT_FALSE(taken.prepared);
}

} // namespace
