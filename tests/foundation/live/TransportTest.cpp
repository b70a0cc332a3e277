/*
 * The tests set up a fresh LiveState through its setters and compare what it derives from them:
 * the beat, the time of a beat, and remote times moved onto the application clock. While playing,
 * the beat grows with the seconds since beat 0 times tempo / 60. Results that depend on appTime()
 * get a tolerance because the clock runs on between calls, whereas values that must survive a
 * refused input are compared exactly.
 */
#include "foundation/Clock.h"
#include "foundation/live/LiveState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrava::foundation::live;
using kestrava::foundation::appTime;

namespace {
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST(LiveStateTransport, BeatFollowsTheClockWhilePlayingAndStandsWhileStopped)
{
    const struct {
        const char* name;
        bool playing;
        float beat0Offset; // appTimeAtBeat0 relative to now, seconds
        float tempo;
        float expectedBeat;
    } cases[] = {
        {"stopped: the stopped beat, whatever the clock", false, -10.0f, 120.0f, 3.5f},
        {"playing at 120 for 10 s, 10 ms back", true, -10.0f, 120.0f, 19.98f},
        {"playing at 60", true, -10.0f, 60.0f, 9.99f},
        {"beat 0 still ahead: never negative", true, 5.0f, 120.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveState state;
        // Set in the playing cases too, so that a result of 3.5 there would reveal the stopped
        // beat leaking into a running transport.
        state.setStoppedBeat(3.5f);
        ASSERT_TRUE(state.setTempo(c.tempo, 0.0f));
        state.playing = c.playing;
        const double before = appTime();
        // Beat 0 ten seconds ago at 120 gives (10 - 0.01) * 120 / 60 = 19.98. Five seconds ahead
        // would give about -10, which is held at 0.
        state.setAppTimeAtBeat0(float(before) + c.beat0Offset);
        const TransportState transport = state.getTransportState();
        EXPECT_NEAR(transport.getBeat(), c.expectedBeat, 0.02f);
        EXPECT_EQ(transport.getTempo(), c.tempo);
        EXPECT_EQ(transport.isPlaying(), c.playing);
        EXPECT_GE(transport.getTime(), before);
    }
}

TEST(LiveStateTransport, TimeFromBeatUsesTheCurrentTempo)
{
    LiveState state;
    state.setAppTimeAtBeat0(100.0f);
    // Rests on the tempo of a new LiveState being 120: 100 + 4 * 60 / 120 = 102.
    EXPECT_FLOAT_EQ(state.timeFromBeat(4.0f), 102.0f);
    state.setTempo(60.0f, 0.0f);
    EXPECT_FLOAT_EQ(state.timeFromBeat(4.0f), 104.0f);
    EXPECT_FLOAT_EQ(state.timeFromBeat(-4.0f), 96.0f);
}

TEST(LiveStateTransport, RefusesTemposAndTimesThatWouldMakeBeatsNotFinite)
{
    LiveState state;
    state.setTempo(90.0f, 5.0f);
    state.setAppTimeAtBeat0(float(appTime()) - 4.0f);
    state.setStoppedBeat(2.0f);
    // The change time 6 is valid here, so tempoChangeTime still being 5 below proves that a
    // refused tempo leaves both values alone.
    for (float bad : {0.0f, -120.0f, notANumber, infinity})
        EXPECT_FALSE(state.setTempo(bad, 6.0f)) << bad;
    EXPECT_FALSE(state.setTempo(100.0f, notANumber)) << "a change time that is not finite";
    for (float bad : {notANumber, infinity, -infinity}) {
        state.setAppTimeAtBeat0(bad);
        state.setStoppedBeat(bad);
    }
    EXPECT_EQ(state.getTempo(), 90.0f);
    EXPECT_EQ(state.tempoChangeTime, 5.0f);
    EXPECT_EQ(state.stoppedBeat, 2.0f);
    EXPECT_TRUE(std::isfinite(state.timeFromBeat(8.0f)));
    state.playing = true;
    // The 90 and the beat 0 of four seconds ago both survived: 4 s * 90 / 60 = 6 beats, not the
    // stopped beat of 2.
    EXPECT_NEAR(state.getTransportState().getBeat(), 4.0f * 1.5f, 0.05f);
}

TEST(LiveStateClock, RemoteTimesAreShiftedByTheMeasuredOffset)
{
    struct Side {
        const char* name;
        // Member pointers let one loop body check both remote clocks, which have separate update
        // and conversion methods.
        float (LiveState::*update)(float);
        float (LiveState::*toApp)(float) const;
    };
    const Side sides[] = {{"control surface", &LiveState::updateSurfaceOffset, &LiveState::surfaceTimeToApp},
                          {"devices", &LiveState::updateDeviceOffset, &LiveState::deviceTimeToApp}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        LiveState state;
        EXPECT_EQ((state.*side.toApp)(42.0f), 42.0f) << "unshifted before any time message";

        // The remote clock runs 5 s behind the application clock.
        const float offset = (state.*side.update)(float(appTime() - 5.0));
        // The offset is application time minus remote time, now - (now - 5) = 5, and is added to a
        // remote time: 1 becomes 6.
        EXPECT_NEAR(offset, 5.0f, 0.01f);
        EXPECT_NEAR((state.*side.toApp)(1.0f), 6.0f, 0.01f);

        for (float bad : {notANumber, infinity, -infinity})
            EXPECT_EQ((state.*side.update)(bad), offset) << "a bad sample leaves the offset";
        EXPECT_EQ((state.*side.toApp)(1.0f), 1.0f + offset);
    }
}
