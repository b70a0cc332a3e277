// A keyer end to end over OSC: the surface reports a set whose track 2 keys
// its own picture (the matte) against track 3's picture, bound as the keyer's
// background through a sidechain; the view shows the keyed result as the
// matte and the key's settings change.
#include "tests/engine/CoreTest.h"

#include <gtest/gtest.h>

using namespace core_testing;

namespace {

const vec4 darkGrey{0.2f, 0.2f, 0.2f, 1.0f};
const vec4 lightGrey{0.8f, 0.8f, 0.8f, 1.0f};
const vec4 red{0.9f, 0.1f, 0.1f, 1.0f};

constexpr int32_t keyerId = 60;
constexpr int32_t backgroundSolidId = 61;

} // namespace

TEST_F(CoreTest, AKeyerShowsAnotherTracksPictureThroughASidechainWhereItsMatteIsKeyedOut)
{
    const auto videoDevice = [&](int32_t id, const char* deviceClass, int32_t version, const char* role) {
        nativeDevice(id, {s("is_active"), i(1)});
        device(id, {s("class"), s(deviceClass)});
        device(id, {s("version"), i(version)});
        device(id, {s("app"), i(0)});
        device(id, {s("role"), s(role)});
    };
    startRefresh();
    song({s("tracks"), i(2), i(3)});
    song({s("master_track"), i(1)});
    track(1, {s("volume"), f(0.85f)});
    for (const int32_t id : {2, 3}) {
        track(id, {s("type"), i(2)});
        track(id, {s("output_routing_type"), i(1), i(0)});
    }
    track(2, {s("name"), s("Matte")});
    track(2, {s("volume"), f(0.85f)});
    // Silent in the mix: its picture reaches the view only through the keyer.
    track(3, {s("name"), s("Background")});
    track(3, {s("volume"), f(0.0f)});
    toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(2), s("devices"), i(solidId), i(keyerId)});
    toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(3), s("devices"), i(backgroundSolidId)});
    videoDevice(solidId, "solid", 1, "instrument");
    colour(darkGrey);
    videoDevice(backgroundSolidId, "solid", 1, "instrument");
    device(backgroundSolidId, {s("params"), s("colour"), f(red.x), f(red.y), f(red.z), f(red.w)});
    videoDevice(keyerId, "keyer", 2, "effect");
    device(keyerId, {s("params"), s("keyerType"), i(0)});
    device(keyerId, {s("params"), s("lumaThreshold"), f(50.0f)});
    device(keyerId, {s("params"), s("lumaSmoothing"), f(0.0f)});
    device(keyerId, {s("params"), s("sidechains"), i(3)});
    finishRefresh();

    // The dark matte is below the threshold: the background track shows.
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(red)); })) << viewCentre();
    // A bright matte keeps the fill, the track's own picture.
    colour(lightGrey);
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(lightGrey)); })) << viewCentre();
    // Inverted, the bright matte shows the background again.
    device(keyerId, {s("params"), s("lumaInvert"), i(1)});
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(red)); })) << viewCentre();
}
