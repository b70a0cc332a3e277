// The buffer pool's sweep: a target lives while it is asked for in every
// frame, is replaced when asked for at another precision or frame size, and
// is dropped at the end of the first frame that does not ask for it.
#include "engine/BufferPool.h"
#include "tests/renderer/RendererTest.h"

#include <functional>

using renderer_testing::RendererTest;

namespace {

enum class Outcome { Kept, Replaced, Dropped };

// What a second frame asks of a pool whose first frame made a float buffer
// (or tap), and what the pool holds after it.
struct SweepCase {
    const char* name;
    std::function<void(BufferPool&)> ask;
    Outcome outcome;
    bool isFloat; // of the target held after the second frame, when one is
    ivec2 size{8, 4};
};

class BufferPoolTest : public RendererTest {
protected:
    template <typename Target, typename Make, typename Find>
    void runSweep(const std::vector<SweepCase>& cases, Make make, Find find)
    {
        for (const SweepCase& c : cases) {
            SCOPED_TRACE(c.name);
            BufferPool pool;
            pool.beginFrame({8, 4});
            const std::shared_ptr<Target> first = make(pool);
            pool.endFrame();

            pool.beginFrame(c.size);
            c.ask(pool);
            pool.endFrame();
            const std::shared_ptr<Target> held = find(pool);
            switch (c.outcome) {
            case Outcome::Kept:
                EXPECT_EQ(held, first);
                break;
            case Outcome::Replaced:
                ASSERT_TRUE(held);
                EXPECT_NE(held, first);
                EXPECT_EQ(held->isFloat(), c.isFloat);
                EXPECT_EQ(held->getSize(), c.size);
                break;
            case Outcome::Dropped:
                EXPECT_FALSE(held);
                break;
            }
            EXPECT_TRUE(first->isFloat()) << "a holder keeps a dropped target alive";
        }
    }
};

constexpr int64_t id = 7;
constexpr uint64_t key = 9;
const ivec2 otherSize{4, 2};

TEST_F(BufferPoolTest, TrackBuffersLiveWhileAskedForInEveryFrame)
{
    runSweep<DoubleBuffer>(
        {
            {"asked for again", [](BufferPool& p) { p.getTrackBuffer(id, "seven", true); }, Outcome::Kept, true},
            {"asked for by id, whatever its precision", [](BufferPool& p) { p.getBufferById(id); }, Outcome::Kept,
             true},
            {"asked for at the other precision", [](BufferPool& p) { p.getTrackBuffer(id, "seven", false); },
             Outcome::Replaced, false},
            {"only looked up", [](BufferPool& p) { p.findTrackBuffer(id); }, Outcome::Dropped, false},
            {"not asked for", [](BufferPool&) {}, Outcome::Dropped, false},
            {"another id asked for", [](BufferPool& p) { p.getBufferById(id + 1); }, Outcome::Dropped, false},
            {"asked for at another frame size", [](BufferPool& p) { p.getTrackBuffer(id, "seven", true); },
             Outcome::Replaced, true, otherSize},
        },
        [](BufferPool& p) { return p.getTrackBuffer(id, "seven", true); },
        [](const BufferPool& p) { return p.findTrackBuffer(id); });
}

TEST_F(BufferPoolTest, TapsLiveWhileAskedForInEveryFrame)
{
    runSweep<kestrava::lumaweave::Fbo>(
        {
            {"asked for without a precision", [](BufferPool& p) { p.getSidechainBuffer(key, std::nullopt); },
             Outcome::Kept, true},
            {"asked for at its precision", [](BufferPool& p) { p.getSidechainBuffer(key, true); }, Outcome::Kept,
             true},
            {"asked for at the other precision", [](BufferPool& p) { p.getSidechainBuffer(key, false); },
             Outcome::Replaced, false},
            {"only looked up", [](BufferPool& p) { p.findTap(key); }, Outcome::Dropped, false},
            {"not asked for", [](BufferPool&) {}, Outcome::Dropped, false},
            {"asked for without a precision at another frame size",
             [](BufferPool& p) { p.getSidechainBuffer(key, std::nullopt); }, Outcome::Replaced, false, otherSize},
        },
        [](BufferPool& p) { return p.getSidechainBuffer(key, true); },
        [](const BufferPool& p) { return p.findTap(key); });
}

// A blend target met before its track is drawn gets an 8-bit buffer; the
// track then asks for its own precision.
TEST_F(BufferPoolTest, ABufferMadeByIdIsEightBit)
{
    BufferPool pool;
    pool.beginFrame({8, 4});
    const auto byId = pool.getBufferById(id);
    EXPECT_FALSE(byId->isFloat());
    EXPECT_EQ(pool.getTrackBuffer(id, "seven", false), byId);
    EXPECT_NE(pool.getTrackBuffer(id, "seven", true), byId);
    EXPECT_EQ(pool.findTrackBuffer(id)->getSize(), (ivec2{8, 4}));
}

} // namespace
