// The core object end to end: the handshake with a test peer, the set drawn
// into the view, the answers to the live link's callbacks, the gate on a
// silent surface and the frame statistics sent to status devices.
#include "media/AssetCache.h"
#include "tests/engine/CoreTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace core_testing;

namespace {

const vec4 orange{0.8f, 0.4f, 0.0f, 1.0f};
const vec4 blue{0.0f, 0.2f, 0.6f, 1.0f};

} // namespace

TEST_F(CoreTest, DrawsTheSetFromTheSurfaceIntoTheViewWithItsAspectKept)
{
    connectWithSet(orange);
    EXPECT_PRED2(near, viewCentre(), rgba(orange));
    // 64 x 32 fitted into 32 x 32: a band of rows 8 to 23, transparent bars.
    EXPECT_PRED2(near, viewPixel(0, 8), rgba(orange));
    EXPECT_PRED2(near, viewPixel(31, 23), rgba(orange));
    EXPECT_EQ(viewPixel(16, 7), Rgba8{});
    EXPECT_EQ(viewPixel(16, 24), Rgba8{});
    EXPECT_EQ(core->getEngine().findTrackBuffer(1)->getSize(), (ivec2{64, 32}));

    // A parameter change reaches the picture at the next frames.
    colour(blue);
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(blue)); }));

    // Each track name sends one "/kestrava/updateTrackNames" 1 to each device port.
    track(2, {s("name"), s("Video 2")});
    track(2, {s("name"), s("Video 3")});
    const auto updateNames = [](const ReceivedOsc& r) {
        return r.address == "/kestrava/updateTrackNames" && r.args.size() == 1 && r.args[0] == i(1);
    };
    ASSERT_TRUE(framesUntil([&] { return deviceB.waitForCount(updateNames, 3, 0.0); }));
    framesFor(0.1);
    EXPECT_EQ(countOf(deviceA, "/kestrava/updateTrackNames"), 3u);
    EXPECT_EQ(countOf(deviceB, "/kestrava/updateTrackNames"), 3u);
}

TEST_F(CoreTest, MasterFaderDimsTheViewOnlyWhileLinked)
{
    connectWithSet(orange);
    track(1, {s("volume"), f(0.4f)}); // opacity min(1, 0.4 / 0.8) = 0.5
    framesFor(0.2);
    EXPECT_PRED2(near, viewCentre(), rgba(orange));

    core->linkMasterFaderEnabled = true;
    frame();
    EXPECT_PRED2(near, viewCentre(), rgba({0.4f, 0.2f, 0.0f, 0.5f}));
}

TEST_F(CoreTest, StateResetResetsPluginsDropsNotesAndPendingSendsButKeepsTheSet)
{
    connectWithSet(orange);
    const auto plugin = plugins().findPlugin(*solidDevice());
    ASSERT_NE(plugin, nullptr);
    // A note far in the future stays pending; a throttled response is held back.
    toCore("/kestrava/device", {f(1000.0f), i(solidId), s("notes"), i(62), i(100)});
    ASSERT_TRUE(framesUntil([&] { return !solidDevice()->pendingNotes().empty(); }));
    link().sendResponse(solidId, "held", 1, true);
    link().sendResponse(solidId, "held", 2, true);
    const int resetsBefore = CountingSolid::resets;

    song({s("transportjumpedback"), f(float(kestrava::foundation::appTime()))});
    ASSERT_TRUE(framesUntil([&] { return CountingSolid::resets > resetsBefore; }));
    EXPECT_TRUE(solidDevice()->pendingNotes().empty());
    EXPECT_EQ(plugins().findPlugin(*solidDevice()), plugin); // reset, not replaced
    EXPECT_EQ(link().getLiveState()->tracks.size(), 1u);
    framesFor(0.3);
    const auto held = [](const ReceivedOsc& r) {
        return r.address == "/kestrava/response" && r.args.size() == 3 && r.args[1] == s("held");
    };
    EXPECT_TRUE(deviceA.waitForCount(held, 1, arrival));
    EXPECT_FALSE(deviceA.waitForCount(held, 2, 0.1)); // the second was dropped
    EXPECT_PRED2(near, viewCentre(), rgba(orange));
}

TEST_F(CoreTest, LiveShuttingDownEmptiesTheModelDropsPluginsAndAsksForARefresh)
{
    connectWithSet(orange);
    const auto oldDevice = solidDevice();
    ASSERT_NE(plugins().findPlugin(*oldDevice), nullptr);
    const auto oldState = link().getLiveState();
    link().sendResponse(solidId, "held", 1, true);
    link().sendResponse(solidId, "held", 2, true);
    surface.clear();
    // An asset a clip still holds stays, but the cache forgets it.
    const juce::TemporaryFile image(".png");
    {
        juce::Image pixels(juce::Image::ARGB, 4, 4, true);
        juce::FileOutputStream out(image.getFile());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(pixels, out));
    }
    const auto key = makeContentKey(image.getFile().getFullPathName().toStdString(), 0.0f, false, 0.0f, 0.0f);
    const auto asset = assetCache.get(key);
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(assetCache.get(key), asset);

    surfaceSays({s("shutdown")});
    ASSERT_TRUE(framesUntil([&] { return link().getLiveState() != oldState; }));
    const auto state = link().getLiveState();
    EXPECT_TRUE(state->tracks.empty());
    EXPECT_EQ(state->masterTrack, nullptr);
    EXPECT_EQ(plugins().findPlugin(*oldDevice), nullptr);
    EXPECT_TRUE(surface.waitFor("/kestrava/refresh", arrival).has_value());
    EXPECT_NE(assetCache.get(key), asset);
    // No set, no master: the view is cleared.
    EXPECT_EQ(viewCentre(), Rgba8{});
    framesFor(0.3);
    const auto held = [](const ReceivedOsc& r) {
        return r.address == "/kestrava/response" && r.args.size() == 3 && r.args[1] == s("held");
    };
    EXPECT_FALSE(deviceA.waitForCount(held, 2, 0.1));
}

// The shutdown arrives inside update(), where no context is current; the
// plugins' GL objects are released by the next draw(), which has one.
TEST_F(CoreTest, LiveShuttingDownReleasesPluginsOnlyInTheNextDraw)
{
    connectWithSet(orange);
    const auto oldDevice = solidDevice();
    const auto oldState = link().getLiveState();
    surfaceSays({s("shutdown")});
    ASSERT_TRUE(runUntil([&] {
        core->update();
        return link().getLiveState() != oldState;
    }, 5.0));
    EXPECT_NE(plugins().findPlugin(*oldDevice), nullptr);
    core->draw(drawSize);
    EXPECT_EQ(plugins().findPlugin(*oldDevice), nullptr);
}

// A master the compositor has not drawn yet has no picture: the view is
// cleared rather than left with what it held.
TEST_F(CoreTest, AMasterNotYetDrawnClearsTheView)
{
    const auto state = link().getLiveState();
    ASSERT_NE(state, nullptr);
    state->setMasterTrack(1);
    ASSERT_EQ(viewCentre(), (Rgba8{0, 0, 0, 255})); // a new target is opaque black
    core->drawMasterToFbo(view);
    EXPECT_EQ(viewCentre(), Rgba8{});
}

TEST_F(CoreTest, ASurfaceSilentForFifteenSecondsFreezesTheLastPicture)
{
    connectWithSet(orange);
    // Captures nothing: the core reads its clock after this test's locals are gone.
    link().setClock([] { return kestrava::foundation::appTime() + 15.5; });

    colour(blue); // applied to the model, but nothing is drawn
    framesFor(0.3);
    EXPECT_FALSE(link().isAlive());
    EXPECT_PRED2(near, viewCentre(), rgba(orange));

    // The surface speaks again: the set is drawn as it now is.
    surfaceSays({s("version"), s("2.2.3")});
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(blue)); }));
}

TEST_F(CoreTest, ASurfaceOfAnotherVersionIsNotDrawn)
{
    connectWithSet(orange);
    surfaceSays({s("version"), s("3.0.0")});
    ASSERT_TRUE(framesUntil([&] { return !link().versionsMatch(); }));
    colour(blue);
    framesFor(0.3);
    EXPECT_PRED2(near, viewCentre(), rgba(orange));
}

TEST_F(CoreTest, FrameStatisticsReachCallbacksAndStatusDevicesTwiceASecond)
{
    std::vector<float> fps;
    core->addStatsCallback([&](float framesPerSecond, float, float) { fps.push_back(framesPerSecond); });
    connectWithSet(orange);

    const auto stat = [](const std::string& key) {
        return [key](const ReceivedOsc& r) {
            return r.address == "/kestrava/response" && r.args.size() == 3 && r.args[0] == i(statusId)
                   && r.args[1] == s(key) && r.args[2].type == 'f';
        };
    };
    deviceA.clear();
    fps.clear();
    framesFor(1.2);
    ASSERT_TRUE(deviceA.waitForCount(stat("fps"), 2, arrival));
    ASSERT_TRUE(deviceB.waitForCount(stat("mft"), 2, arrival));
    size_t fpsCount = 0;
    for (const auto& r : deviceA.received()) {
        if (stat("fps")(r)) {
            ++fpsCount;
            EXPECT_GT(r.args[2].f, 5.0f); // about 60 on an idle machine
            EXPECT_LT(r.args[2].f, 70.0f);
        } else if (stat("mft")(r)) {
            EXPECT_GT(r.args[2].f, 10.0f); // longest frame time, in ms
        }
    }
    EXPECT_LE(fpsCount, 3u); // twice a second, not every frame
    EXPECT_GE(fps.size(), 2u);
    EXPECT_LE(fps.size(), 3u);
}

TEST_F(CoreTest, DestroyingTheCoreSaysShutdownOnceAndUnregisters)
{
    EXPECT_EQ(Lumaweave::getInstance(), core.get());
    EXPECT_EQ(Lumaweave::getInstance()->getName(), "Lumaweave 1.0");
    const int port = link().getBoundPort();
    core.reset();
    EXPECT_EQ(Lumaweave::getInstance(), nullptr);
    EXPECT_EQ(kestrava::foundation::LiveEngineBase::getConnection(), nullptr);
    const auto shutdown = surface.waitFor("/kestrava/shutdown", arrival);
    ASSERT_TRUE(shutdown.has_value());
    EXPECT_EQ(shutdown->args.at(0), i(port));
    runFor(0.1);
    EXPECT_EQ(countOf(surface, "/kestrava/shutdown"), 1u);
}

TEST_F(CoreTest, RendersAtTheViewOrCustomSizeAndSkipsSizesBelowTwenty)
{
    connectWithSet(orange);
    struct SizeCase {
        const char* name;
        ivec2 view;
        bool custom;
        ivec2 customSize;
        ivec2 rendered; // {0, 0}: nothing drawn
    };
    const std::vector<SizeCase> cases{
        {"the view's size", {40, 30}, false, {20, 20}, {40, 30}},
        {"custom 1280 x 720 whatever the view", {40, 30}, true, {1280, 720}, {1280, 720}},
        {"a view of 19 x 600", {19, 600}, false, {1280, 720}, {0, 0}},
        {"a custom width of 0", {640, 480}, true, {0, 720}, {0, 0}},
        {"custom 20 x 20 with a tiny view", {4, 4}, true, {20, 20}, {20, 20}},
    };
    int caseNumber = 0;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "held" + std::to_string(++caseNumber);
        runFor(0.05); // what the last case wrote is delivered before the count starts
        kestrava::foundation::Console::clearHistory();
        console.clear();
        core->useCustomRenderSize = c.custom;
        core->drawWidth = c.customSize.x;
        core->drawHeight = c.customSize.y;
        drawSize = c.view;
        const auto framesBefore = core->getEngine().getFrameNumber();
        link().sendResponse(statusId, key, 1, true);
        link().sendResponse(statusId, key, 2, true);
        framesFor(0.25);

        // Throttled messages are sent in every case.
        const auto held = [&](const ReceivedOsc& r) { return r.args.size() == 3 && r.args[1] == s(key); };
        EXPECT_TRUE(deviceA.waitForCount(held, 2, arrival));
        const auto warnings = std::count(console.begin(), console.end(),
                                         "Render size is smaller than 20 x 20, skipping rendering");
        if (c.rendered == ivec2{0, 0}) {
            EXPECT_EQ(core->getEngine().getFrameNumber(), framesBefore);
            EXPECT_EQ(warnings, 1);
        } else {
            EXPECT_GT(core->getEngine().getFrameNumber(), framesBefore);
            EXPECT_EQ(core->getEngine().findTrackBuffer(1)->getSize(), c.rendered);
            EXPECT_EQ(warnings, 0);
        }
    }
}

TEST_F(CoreTest, SetupSaysStarted)
{
    ASSERT_TRUE(runUntil([&] { return std::count(console.begin(), console.end(), "Lumaweave started.") == 1; }, 1.0));
}
