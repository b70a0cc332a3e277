// Hap frames prepared (uploaded) ahead of their take: only the one the next
// take will take, from the pace of the takes, whatever the frame loop's pace
// against the clip's; each travels with its frame to its take.
#include "platform/hap/HapOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::MediaTime;
using platform::hap::Frame;
using platform::hap::HapOutput;

// Frames carry their number as their width; what is prepared for one is its
// number too.
struct Queue {
    std::vector<int> prepared;
    int released = 0;
    HapOutput output; // after the lists its preparations write to

    Queue()
    {
        output.setPrepare([this](const std::shared_ptr<const Frame>& frame) {
            prepared.push_back(frame->width);
            return std::shared_ptr<void>(new int(frame->width), [this](void* p) {
                ++released;
                delete static_cast<int*>(p);
            });
        });
    }
    void enqueue(int frame)
    {
        auto f = std::make_shared<Frame>();
        f->width = frame;
        output.enqueue(MediaTime::make(frame, 60), f);
    }
};

struct PaceCase {
    const char* name;
    int framesPerTake; // the clip's frames a frame loop's take moves on
    int queuedAhead;   // frames the decoder keeps queued past the one taken
};

class HapOutputPace : public ::testing::TestWithParam<PaceCase> {};

// The decoder enqueues as the takes free room; from the third take on, once
// the pace is known, every take finds its own frame prepared, and none is
// prepared to be overtaken (at five frames a take, the frame after the one
// taken would be).
TEST_P(HapOutputPace, EachTakeFindsItsFramePreparedAndNoneIsWasted)
{
    const PaceCase c = GetParam();
    Queue q;
    int queued = 0;
    int preparedTakes = 0;
    constexpr int takes = 12;
    for (int k = 0; k < takes; ++k) {
        const int at = k * c.framesPerTake;
        while (queued <= at + c.queuedAhead)
            q.enqueue(queued++);
        const auto taken = q.output.takeFrameClosestTo(MediaTime::make(at, 60));
        ASSERT_TRUE(taken.frame);
        EXPECT_EQ(taken.frame->width, at);
        if (taken.prepared) {
            EXPECT_EQ(*static_cast<int*>(taken.prepared.get()), at) << "take " << k;
            ++preparedTakes;
        } else {
            EXPECT_LT(k, 2) << "take " << k << " found nothing prepared";
        }
        // Taken once: a take of the same frame again brings nothing more.
        EXPECT_FALSE(q.output.takeFrameClosestTo(MediaTime::make(at, 60)).prepared);
    }
    EXPECT_GE(preparedTakes, takes - 2);
    // At most the one for the take still to come is prepared beyond those taken.
    EXPECT_LE(int(q.prepared.size()), preparedTakes + 1);
    q.output.flush();
    EXPECT_EQ(q.released, int(q.prepared.size()));
}

INSTANTIATE_TEST_SUITE_P(Paces, HapOutputPace,
                         ::testing::Values(PaceCase{"EveryFrame", 1, 3}, PaceCase{"FiveFramesATake", 5, 3},
                                           PaceCase{"TwoFramesATakeDeepQueue", 2, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without its Prepare, nothing is prepared and what was is let go of at once.
TEST(HapOutputPrepare, ClearingThePrepareLetsGoOfWhatWasPrepared)
{
    Queue q;
    for (int frame = 0; frame < 4; ++frame)
        q.enqueue(frame);
    ASSERT_EQ(q.prepared, (std::vector<int>{0}));
    q.output.setPrepare(nullptr);
    EXPECT_EQ(q.released, 1);
    EXPECT_FALSE(q.output.takeFrameClosestTo(MediaTime::zero()).prepared);
    q.enqueue(4);
    EXPECT_EQ(q.prepared.size(), 1u);
}

} // namespace
