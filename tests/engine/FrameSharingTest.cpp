// Frame sharing with other programs end to end, in a PipeWire graph of the
// test's own: the core's outputs read by an outside consumer (GStreamer's
// pipewiresrc), another program's stream (pipewiresink) and a camera of the
// fake back-end shown on a track through the input devices, all driven over
// OSC as Live drives them.
#include "plugins/MxDInstrument.h"
#include "tests/engine/FrameSharingFixture.h"

using namespace frame_sharing_testing;

TEST_F(FrameSharingTest, TheMasterPictureReachesAnOutsideConsumerAtTheRenderSize)
{
    connectWithSet(orange);
    turnInstrumentInto("twotone");
    core->masterSyphonOutputEnabled = true;
    ASSERT_TRUE(framesUntil([] { return lists(servers(), "Lumaweave", "Master"); }));
    const auto master = SyphonOutputRegistry::findServer("Master");
    ASSERT_TRUE(master);

    const auto bytes = consume(master->getNodeName(), 3);
    const size_t frameBytes = size_t(drawSize.x) * size_t(drawSize.y) * 4;
    ASSERT_EQ(bytes.size(), 3 * frameBytes);
    // The last picture against the master's, row by row (the master's rows
    // run from the bottom, the consumer's from the top).
    const auto expected = pixelsOf(*core->getEngine().findTrackBuffer(1)->toBuffer());
    const uint8_t* last = bytes.data() + 2 * frameBytes;
    int worst = 0;
    for (int y = 0; y < drawSize.y; ++y)
        for (int x = 0; x < drawSize.x; ++x) {
            const uint8_t* got = last + (size_t(y) * size_t(drawSize.x) + size_t(x)) * 4;
            const Rgba8& want = expected[size_t(drawSize.y - 1 - y) * size_t(drawSize.x) + size_t(x)];
            worst = std::max({worst, std::abs(got[2] - want.r), std::abs(got[1] - want.g), std::abs(got[0] - want.b),
                              std::abs(got[3] - want.a)});
        }
    EXPECT_LE(worst, 1);
    // The consumer's top row is the upper half of the picture.
    EXPECT_EQ((Rgba8{last[2], last[1], last[0], last[3]}), rgba(orange));

    // Turned off, the output stays and repeats its picture.
    core->masterSyphonOutputEnabled = false;
    EXPECT_EQ(consume(master->getNodeName(), 2).size(), 2 * frameBytes);
}

TEST_F(FrameSharingTest, ReturnTracksArePublishedAtTheirVolumeOverPointEightFive)
{
    connectWithSet(orange);
    song({s("return_tracks"), i(3), i(4)});
    track(2, {s("send"), i(0), f(1.0f)});
    track(2, {s("send"), i(1), f(1.0f)});
    track(3, {s("volume"), f(0.425f)});
    track(4, {s("volume"), f(1.0f)});
    core->returnTracksSyphonOutEnabled = true;
    ASSERT_TRUE(framesUntil([] { return lists(servers(), "Lumaweave", "Return B"); }));
    framesFor(0.1);

    struct Case {
        const char* name;
        vec4 picture;
    };
    for (const Case& c : {Case{"Return A", {0.4f, 0.2f, 0.0f, 0.5f}}, Case{"Return B", orange}}) {
        SCOPED_TRACE(c.name);
        const auto server = SyphonOutputRegistry::findServer(c.name);
        ASSERT_TRUE(server);
        EXPECT_PRED2(near, pixelsOf(*server->getTarget())[0], rgba(c.picture));
    }
}

TEST_F(FrameSharingTest, ASyphonOutDevicePublishesItsLayerAndPassesThePictureOn)
{
    connectWithSet(orange);
    constexpr int32_t outId = 60;
    toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(2), s("devices"), i(solidId), i(outId), i(statusId)});
    nativeDevice(outId, {s("is_active"), i(1)});
    device(outId, {s("class"), s("syphonout")});
    device(outId, {s("version"), i(1)});
    device(outId, {s("app"), i(0)});
    device(outId, {s("role"), s("effect")});
    device(outId, {s("params"), s("layer"), i(4)});
    ASSERT_TRUE(framesUntil([] { return lists(servers(), "Lumaweave", "Layer 5"); }));
    EXPECT_PRED2(near, viewCentre(), rgba(orange));

    const auto layer = SyphonOutputRegistry::findServer("Layer 5");
    const auto bytes = consume(layer->getNodeName(), 2);
    ASSERT_EQ(bytes.size(), 2u * 64 * 32 * 4);
    EXPECT_PRED2(near, (Rgba8{bytes[2], bytes[1], bytes[0], bytes[3]}), rgba(orange));

    // Layers beyond the bound are refused: no output is made for them.
    device(outId, {s("params"), s("layer"), i(5000)});
    framesFor(0.2);
    EXPECT_FALSE(SyphonOutputRegistry::findServer("Layer 5001"));
    EXPECT_NE(std::find(console.begin(), console.end(), "SyphonOut layer 5000 is outside 0 to 15; the layer stays 4"),
              console.end());
}

TEST_F(FrameSharingTest, AnotherProgramsStreamIsListedToTheDeviceAndShownOnceChosen)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    auto producer = publish("Painter", "Canvas", 0xff3366ccu);
    ASSERT_TRUE(framesUntil([&] { return responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 10.0));

    device(solidId, {s("params"), s("input"), i(1)});
    device(solidId, {s("params"), s("syphonStretchMode"), i(2)});
    device(solidId, {s("params"), s("syphonServer"), s("Painter"), s("Canvas")});
    const Rgba8 painted{0x33, 0x66, 0xcc, 0xff};
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), painted); }, 10.0)) << viewCentre();

    // The program quits: the server leaves the list, the track keeps its
    // last picture or is left cleared, and nothing breaks.
    producer.reset();
    EXPECT_TRUE(framesUntil([&] { return !responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 10.0));
    framesFor(0.3);
    EXPECT_TRUE(viewCentre() == painted || viewCentre() == Rgba8{}) << viewCentre();
}

TEST_F(FrameSharingTest, TheVideoOfAMaxForLiveDeviceShowsOnceItsStreamAppears)
{
    connectWithSet(orange);
    turnInstrumentInto("mxdinstrument");
    EXPECT_TRUE(framesUntil([&] { return viewCentre() == Rgba8{}; }));

    const auto producer = publish("Live", MxDInstrument::serverName(solidId), 0xff20a040u);
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), Rgba8{0x20, 0xa0, 0x40, 0xff}); }, 10.0)) << viewCentre();
}

TEST_F(FrameSharingTest, ACameraIsListedChosenShownAndGoesWhenUnplugged)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    ASSERT_TRUE(framesUntil([&] { return lastResponse(solidId, "captureDevices").has_value(); }));
    EXPECT_EQ(*lastResponse(solidId, "captureDevices"), std::vector<std::string>{});

    cameras->plug("Desk Camera", 0xff4080c0u);
    ASSERT_TRUE(framesUntil([&] { return responseLists(solidId, "captureDevices", {"Desk Camera"}); }));

    device(solidId, {s("params"), s("input"), i(2)});
    device(solidId, {s("params"), s("captureDevice"), s("Desk Camera")});
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), Rgba8{0x40, 0x80, 0xc0, 0xff}); })) << viewCentre();
    // Delivered every frame, the same choice opens the camera once.
    framesFor(0.2);
    EXPECT_EQ(cameras->opened.load(), 1);

    cameras->unplug("Desk Camera");
    const std::vector<std::string> none;
    EXPECT_TRUE(framesUntil([&] { return lastResponse(solidId, "captureDevices") == none; }));
    // Chosen again every frame, the missing camera is reported, not opened.
    framesFor(0.2);
    EXPECT_EQ(cameras->opened.load(), 1);
    EXPECT_NE(std::find(console.begin(), console.end(), "Could not open device \"Desk Camera\""), console.end());

    // Plugged back in, it shows again without a new choice.
    cameras->plug("Desk Camera", 0xff4080c0u);
    EXPECT_TRUE(framesUntil([&] { return cameras->opened.load() == 2; }));
}
