// The core under what a huge or hostile Live set sends over the link: frames
// keep coming and what the input fills stays within its bounds.
#include "tests/engine/CoreTest.h"

using namespace core_testing;

namespace {

constexpr vec4 green{0.2f, 0.6f, 0.4f, 1.0f};

// One "return_tracks" datagram of 13,000 ids (about 65 KB) used to give every
// return a full-size buffer drawn at every frame, with walks of who feeds whom
// that grew with the cube of their count: the frame loop stopped for good.
TEST_F(CoreTest, ThirteenThousandReturnsInOneDatagramLeaveTheFramesRunning)
{
    connectWithSet(green);
    constexpr int32_t firstReturn = 1000, returns = 13000;
    std::vector<OscArg> ids{s("return_tracks")};
    for (int32_t id = firstReturn; id < firstReturn + returns; ++id)
        ids.push_back(i(id));
    song(std::move(ids));
    ASSERT_TRUE(framesUntil([&] { return link().getLiveState()->returnTracks.size() == size_t(returns); }, 20.0));

    int frames = 0;
    ASSERT_TRUE(framesUntil([&] { return ++frames == 30; }, 20.0));
    EXPECT_TRUE(near(viewCentre(), rgba(green)));
    for (int32_t id = firstReturn; id < firstReturn + returns; ++id)
        ASSERT_FALSE(core->getEngine().findTrackBuffer(id)) << "return " << id << " feeds nothing";
}

// Notes for a device no plugin plays once piled up without end, with a
// console line per note. Due ones are now forgotten at each frame; ones far
// ahead stop at the device's bound with one warning.
TEST_F(CoreTest, ANoteFloodToADeviceWithoutAPluginStaysBounded)
{
    connectWithSet(green);
    constexpr int32_t unplayed = 60;
    toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(2), s("devices"), i(solidId), i(statusId), i(unplayed)});
    device(unplayed, {s("class"), s("noSuchPlugin")});
    ASSERT_TRUE(framesUntil([&] { return link().getLiveState()->deviceCache.count(unplayed) != 0; }));
    const auto device = link().getLiveState()->deviceCache.find(unplayed)->second.get();

    const auto flood = [&](float beat, int count) {
        for (int n = 1; n <= count; ++n) {
            toCore("/kestrava/device", {f(1.0f), f(beat), i(unplayed), s("notes"), i(60), i(100)});
            if (n % 200 == 0)
                frame(); // the socket's queue is emptied as it fills
        }
    };
    const size_t shownBefore = console.size();
    flood(0.0f, 5000); // due at once: the transport stands at beat 0
    framesFor(0.2);
    EXPECT_TRUE(device->pendingNotes().empty());

    flood(1.0e6f, 6000); // never due
    ASSERT_TRUE(framesUntil([&] { return device->pendingNotes().size() == kestrava::foundation::live::Device::maxPendingNotes; })) << device->pendingNotes().size();
    framesFor(0.2);
    EXPECT_EQ(device->pendingNotes().size(), kestrava::foundation::live::Device::maxPendingNotes);
    const auto warnings = std::count_if(console.begin() + long(shownBefore), console.end(), [](const std::string& line) {
        return line.rfind("Note buffer overflow", 0) == 0;
    });
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(near(viewCentre(), rgba(green)));
}

} // namespace
