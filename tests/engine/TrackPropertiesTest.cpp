/*
 * Checks the video settings a track takes from the properties device in its chain: blend and
 * stretch mode, muting, time offset, send type, fader opacity and whether routings are followed.
 * The fixture puts one track into a LiveState; the tests add devices with properties(), fill their
 * parameters with set(), and then call the getters. Where no active device gives a usable value,
 * blend and stretch mode come from the global preferences, which the tests change as well.
 */
#include "engine/TrackProperties.h"
#include "foundation/GlobalSettings.h"

#include "foundation/live/Chain.h"
#include "foundation/live/Device.h"
#include "foundation/live/Track.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrava::foundation::live;

namespace {

class TrackPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preferences are globals that outlive the fixture, so they are reset before and after
        // each test; otherwise one test's fallback would leak into the next.
        defaultBlendMode = 0;
        defaultStretchMode = 0;
        track = state.getOrCreateTrack(1);
        state.setTracks({1});
    }
    void TearDown() override
    {
        defaultBlendMode = 0;
        defaultStretchMode = 0;
    }

    // Adds a properties device at the end of the track's chain. The state gets the whole id list
    // each time, so the order of calls is the order in the chain, which decides which device comes
    // first.
    std::shared_ptr<Device> properties(int64_t id, bool active = true)
    {
        auto device = state.getOrCreateDevice(id);
        device->role = DeviceRole::Properties;
        device->isActive = active;
        chainIds.push_back(id);
        state.setChainDevices(*track->deviceChain, chainIds);
        return device;
    }
    // Replaces the values of the parameter, creating it if needed. An empty list leaves the
    // parameter present without a value, which is not the same as absent.
    static void set(const std::shared_ptr<Device>& device, const char* name, std::vector<juce::var> values)
    {
        device->getOrCreateParam(name)->values = std::move(values);
    }

    LiveState state;
    std::shared_ptr<Track> track;
    std::vector<int64_t> chainIds;
};

TEST_F(TrackPropertiesTest, DefaultsWithoutAnActivePropertiesDevice)
{
    // Values other than 0, so that a result taken from the preferences can be told from a plain
    // zero.
    defaultBlendMode = 19;
    defaultStretchMode = 2;
    // The second pass adds an inactive device that names a blend mode; the results must stay those
    // of a track with no device.
    for (bool withInactiveDevice : {false, true}) {
        if (withInactiveDevice)
            set(properties(10, false), "blendmode", {"Multiply"});
        EXPECT_FALSE(getUse32bitFbos(track));
        EXPECT_EQ(getBlendMode(track), 19);
        EXPECT_FALSE(getMuteVideo(track));
        EXPECT_TRUE(getLinkVolume(track->deviceChain));
        EXPECT_TRUE(getFollowRoutings(track));
        EXPECT_EQ(getStretchMode(track), 2);
        EXPECT_EQ(getTimeOffset(track), 0.0f);
        EXPECT_EQ(getReturnSendType(track), 1);
    }
}

TEST_F(TrackPropertiesTest, SettingsFromTheFirstActiveDevice)
{
    auto first = properties(10);
    auto second = properties(11);
    set(second, "blendmode", {"Screen"});
    set(second, "mutevideo", {1});
    set(first, "use32bitfbos", {1});
    set(first, "followroutings", {}); // present without values: off
    set(first, "stretchmode", {3});
    set(first, "timeoffset", {40.0});
    set(first, "returnsendtype", {0});
    EXPECT_TRUE(getUse32bitFbos(track));
    // The first device has no blend mode, so the preference 0 applies; "Screen" on the second
    // would have given 19.
    EXPECT_EQ(getBlendMode(track), 0) << "only the first device counts";
    EXPECT_FALSE(getMuteVideo(track));
    EXPECT_FALSE(getFollowRoutings(track));
    EXPECT_EQ(getStretchMode(track), 3);
    // The parameter is in milliseconds and the getter returns seconds: 40 becomes 0.04. Negative
    // offsets keep their sign.
    EXPECT_FLOAT_EQ(getTimeOffset(track), 0.04f);
    EXPECT_EQ(getReturnSendType(track), 0);
    set(first, "timeoffset", {-500});
    EXPECT_FLOAT_EQ(getTimeOffset(track), -0.5f);
}

// A value that names no mode, be it an empty text, a number or an unknown word, gives way to the
// preference, and a preference outside the modes gives way to 0.
TEST_F(TrackPropertiesTest, BlendModeNamesAndFallbacks)
{
    auto device = properties(10);
    struct Case { std::vector<juce::var> values; int preference; int mode; };
    const Case cases[] = {
        {{"Screen"}, 0, 19},
        {{"alpha"}, 0, 1},
        {{"screen"}, 7, 7},          // lower case is a name only for the first three
        {{"Hard Mix"}, 0, 27},
        {{"Additive"}, 5, 0},
        {{""}, 3, 3},
        {{42}, 3, 3},
        {{"Nonsense"}, 99, 0},       // a preference out of range is not an index either
        {{"Nonsense"}, -4, 0},
    };
    for (const auto& c : cases) {
        defaultBlendMode = c.preference;
        set(device, "blendmode", c.values);
        EXPECT_EQ(getBlendMode(track), c.mode) << c.values.front().toString();
    }
    // A later "blendmode" parameter is read when the first names no mode.
    auto& params = device->params;
    // Pushed onto the list directly, because getOrCreateParam would return the parameter of that
    // name that already exists.
    params.push_back(std::make_shared<DeviceParam>("blendmode"));
    params.back()->values = {"Overlay"};
    set(device, "blendmode", {"bogus"});
    // The preference is still -4 from the last row and would end at 0, so 21 can only come from
    // the second parameter.
    EXPECT_EQ(getBlendMode(track), 21);
}

// The device's value is tried first, then the preference, then 0: with 7 on the device and 9 as
// the preference, neither is a mode and the result is 0.
TEST_F(TrackPropertiesTest, StretchModeOutOfRangeFallsBack)
{
    auto device = properties(10);
    struct Case { int value; int preference; int mode; };
    const Case cases[] = {{1, 0, 1}, {4, 2, 2}, {-1, 3, 3}, {7, 9, 0}};
    for (const auto& c : cases) {
        defaultStretchMode = c.preference;
        set(device, "stretchmode", {c.value});
        EXPECT_EQ(getStretchMode(track), c.mode) << c.value;
    }
}

// With the link off the fader has no say and the opacity is 1. With it on, the expected numbers
// fit volume / 0.8 capped at 1: 0.4 gives 0.5, and 0.85 is already full.
TEST_F(TrackPropertiesTest, FaderOpacity)
{
    auto device = properties(10);
    struct Case { std::vector<juce::var> link; float volume; float opacity; };
    const Case cases[] = {
        {{0}, 0.2f, 1.0f},
        {{1}, 0.4f, 0.5f},
        {{1}, 0.85f, 1.0f},
        {{1}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        set(device, "linkvolume", c.link);
        track->setVolume(c.volume);
        EXPECT_FLOAT_EQ(trackFaderOpacity(track), c.opacity) << c.volume;
    }
    // This chain has no properties device, so its volume is linked by default: 0.6 / 0.8 = 0.75.
    auto chain = state.getOrCreateChain(50);
    chain->setVolume(0.6f);
    EXPECT_FLOAT_EQ(chainFaderOpacity(chain), 0.75f);
}

// Following is on by default, so the routing target alone yields the source track. Turned off, the
// result is null although the target is still set.
TEST_F(TrackPropertiesTest, InputSourceFollowsRoutingsOnlyWhenAsked)
{
    auto source = state.getOrCreateTrack(2);
    track->inputRoutingTarget = 2;
    EXPECT_EQ(inputSourceTrack(track, state), source);
    set(properties(10), "followroutings", {0});
    EXPECT_EQ(inputSourceTrack(track, state), nullptr);
}

TEST_F(TrackPropertiesTest, NonFiniteTimeOffsetIsZero)
{
    set(properties(10), "timeoffset", {std::numeric_limits<double>::quiet_NaN()});
    // NaN compares unequal to everything, itself included, so this passes only if the getter
    // replaces it.
    EXPECT_EQ(getTimeOffset(track), 0.0f);
}

} // namespace
