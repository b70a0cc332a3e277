// Pictures prepared ahead of their time: only the one that will be taken
// next, found from the pace at which the frame loop asks, each travelling
// with what was prepared for it and let go of with it.
#include "platform/player/VideoOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::MediaTime;
using platform::NativePicture;
using platform::VideoOutput;

MediaTime frameTime(int frame) { return MediaTime::make(frame, 30); }

// Pictures carry their frame number as their time; what is prepared for one is
// its number too, and notes when it is let go of.
struct Script {
    std::vector<int> prepared, released;
    VideoOutput output; // after the lists its preparations write to

    Script()
    {
        output.setPrepare(
            [this](const std::shared_ptr<const NativePicture>& picture) {
                const int frame = int(picture->time.value);
                prepared.push_back(frame);
                return std::shared_ptr<void>(new int(frame), [this](void* p) {
                    released.push_back(*static_cast<int*>(p));
                    delete static_cast<int*>(p);
                });
            });
    }
    void push(int frame)
    {
        auto picture = std::make_shared<NativePicture>();
        picture->time = frameTime(frame);
        output.push(frameTime(frame), picture);
    }
    bool ask(int frame) { return output.hasNewPixelBufferForItemTime(frameTime(frame)); }
    // The frame taken at `frame`'s time and the frame its preparation was for (-1: none).
    std::pair<int, int> take(int frame)
    {
        const auto taken = output.takeForItemTime(frameTime(frame));
        return {taken.buffer ? int(taken.buffer->time.value) : -1,
                taken.prepared ? *static_cast<int*>(taken.prepared.get()) : -1};
    }
};

TEST(VideoOutputPrepare, OnlyThePictureTakenNextIsPrepared)
{
    Script s;
    for (int frame = 0; frame < 10; ++frame)
        s.push(frame);
    EXPECT_EQ(s.prepared, (std::vector<int>{0})) << "before any ask, the first picture";

    EXPECT_TRUE(s.ask(0));
    EXPECT_EQ(s.take(0), std::make_pair(0, 0));
    EXPECT_EQ(s.prepared, (std::vector<int>{0})) << "no pace known yet: nothing until it is";

    // The frame loop draws every other picture: 2, due when the pace shows,
    // is left to the taker. From then on only the picture due at the next
    // ask is prepared.
    EXPECT_TRUE(s.ask(2));
    EXPECT_EQ(s.released, (std::vector<int>{0}));
    EXPECT_EQ(s.take(2), std::make_pair(2, -1));
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 4}));
    for (int frame = 4; frame < 10; frame += 2) {
        EXPECT_TRUE(s.ask(frame));
        EXPECT_EQ(s.take(frame), std::make_pair(frame, frame));
    }
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 4, 6, 8})) << "9, queued last, could yet be overtaken";
    EXPECT_TRUE(s.ask(9));
    EXPECT_EQ(s.take(9), std::make_pair(9, -1)) << "the newest, due: the decoder is behind, the taker uploads it";

    s.output.flush();
    EXPECT_EQ(s.released, (std::vector<int>{0, 4, 6, 8}));
}

// A frame loop twice as fast as the pictures: each is prepared at the ask
// before the one that takes it, not already at the take of the one before,
// when the texture it needs is still the one shown.
TEST(VideoOutputPrepare, APictureIsPreparedNoEarlierThanTheAskBeforeItsTake)
{
    Script s;
    for (int frame = 0; frame < 6; ++frame)
        s.push(frame);
    const auto at = [](int sixtieth) { return MediaTime::make(sixtieth, 60); };
    const auto take = [&](int sixtieth) {
        const auto taken = s.output.takeForItemTime(at(sixtieth));
        return std::make_pair(taken.buffer ? int(taken.buffer->time.value) : -1,
                              taken.prepared ? *static_cast<int*>(taken.prepared.get()) : -1);
    };
    EXPECT_TRUE(s.output.hasNewPixelBufferForItemTime(at(0)));
    take(0);
    EXPECT_FALSE(s.output.hasNewPixelBufferForItemTime(at(1)));
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 1}));
    for (int sixtieth = 2; sixtieth < 8; sixtieth += 2) {
        const int frame = sixtieth / 2;
        EXPECT_TRUE(s.output.hasNewPixelBufferForItemTime(at(sixtieth)));
        EXPECT_EQ(take(sixtieth), std::make_pair(frame, frame));
        EXPECT_EQ(s.prepared.back(), frame) << "the next one is left to the next ask";
        EXPECT_FALSE(s.output.hasNewPixelBufferForItemTime(at(sixtieth + 1)));
        EXPECT_EQ(s.prepared.back(), frame + 1);
    }
}

TEST(VideoOutputPrepare, APictureDueAndNotTakenKeepsItsPreparation)
{
    Script s;
    for (int frame = 0; frame < 6; ++frame)
        s.push(frame);
    s.ask(0);
    s.take(0);
    s.ask(1);
    s.take(1); // a pace of one picture per ask
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 2}));
    // Asked again at the same time (another look in the same frame): the
    // picture prepared for the next ask is not given up for a later one.
    EXPECT_FALSE(s.ask(1));
    EXPECT_TRUE(s.ask(2));
    EXPECT_EQ(s.take(2), std::make_pair(2, 2));
    // The loop falls behind: 4 is due when 3 was prepared; 3 is let go of,
    // and 4, due already, is left to the taker.
    EXPECT_TRUE(s.ask(4));
    EXPECT_EQ(s.take(4), std::make_pair(4, -1));
    EXPECT_EQ(s.prepared, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(s.released, (std::vector<int>{0, 2, 3}));
}

// A frame loop whose pace wanders by more than a picture's time would
// overtake most pictures prepared for it: once the wandering shows, pictures
// are left to the taker, and prepared again once the pace has steadied.
TEST(VideoOutputPrepare, AWanderingPaceLeavesPicturesToTheTaker)
{
    Script s;
    for (int frame = 0; frame < 60; ++frame)
        s.push(frame);
    std::vector<int> takenPrepared, takenAlone;
    // Asked between pictures, at `half` / 2 pictures.
    for (const int half : {1, 5, 9, 13, 19, 21, 27, 29, 35, 39, 43, 47, 51, 55, 59, 63, 67, 71, 75}) {
        const MediaTime at = MediaTime::make(half, 60);
        ASSERT_TRUE(s.output.hasNewPixelBufferForItemTime(at));
        const auto taken = s.output.takeForItemTime(at);
        ASSERT_TRUE(taken.buffer);
        (taken.prepared ? takenPrepared : takenAlone).push_back(int(taken.buffer->time.value));
    }
    std::vector<int> wasted;
    for (const int frame : s.released)
        if (std::find(takenPrepared.begin(), takenPrepared.end(), frame) == takenPrepared.end())
            wasted.push_back(frame);
    EXPECT_EQ(wasted, (std::vector<int>{8})) << "when the pace first wandered";
    EXPECT_EQ(takenPrepared, (std::vector<int>{0, 4, 6, 33, 35, 37})) << "steady at 2 pictures per ask";
    EXPECT_EQ(takenAlone, (std::vector<int>{2, 9, 10, 13, 14, 17, 19, 21, 23, 25, 27, 29, 31}))
        << "3, 1, 3, 1, 3 pictures per ask, then steady again until the wandering is forgotten";
}

// A seek flushes the pictures, not what is known of the frame loop's pace: a
// clip that loops or seeks at a wandering pace would otherwise waste the
// first pictures after every seek.
TEST(VideoOutputPrepare, ASeekKeepsWhatIsKnownOfThePace)
{
    Script s;
    for (int frame = 0; frame < 20; ++frame)
        s.push(frame);
    for (const int frame : {0, 3, 4, 7, 8}) {
        s.ask(frame);
        s.take(frame);
    }
    const auto before = s.prepared;
    s.output.flush();
    for (int frame = 0; frame < 20; ++frame)
        s.push(frame);
    EXPECT_EQ(s.prepared, before) << "nothing prepared before the first ask after the seek";
    s.ask(0);
    s.take(0);
    EXPECT_EQ(s.prepared, before) << "the pace still wanders";
}

TEST(VideoOutputPrepare, APictureQueuedBehindTheOneTakenIsNotPrepared)
{
    Script s;
    s.push(2);
    s.take(2);
    s.push(3);
    EXPECT_EQ(s.take(3), std::make_pair(3, -1)) << "alone in the queue: the decoder is not ahead";
    s.push(2); // decoded late: never due any more
    s.push(4);
    s.push(5);
    EXPECT_EQ(s.prepared, (std::vector<int>{4}));
}

// Its texture is the picture from then on: the output keeping the pixels
// until the next picture is due would hold a picture's worth per clip.
TEST(VideoOutputPrepare, APreparedPictureTakenIsLeftToItsTaker)
{
    Script s;
    auto picture = std::make_shared<NativePicture>();
    s.output.push(frameTime(0), picture);
    const std::weak_ptr<const NativePicture> pixels = picture;
    picture.reset();
    EXPECT_TRUE(s.ask(0));
    EXPECT_TRUE(s.output.takeForItemTime(frameTime(0)).buffer);
    EXPECT_TRUE(pixels.expired());
    EXPECT_FALSE(s.ask(0));
}

TEST(VideoOutputPrepare, WithoutAPrepareNothingTravels)
{
    VideoOutput output;
    auto picture = std::make_shared<NativePicture>();
    output.push(frameTime(0), picture);
    const auto taken = output.takeForItemTime(frameTime(0));
    EXPECT_EQ(taken.buffer, picture);
    EXPECT_FALSE(taken.prepared);
}

} // namespace
