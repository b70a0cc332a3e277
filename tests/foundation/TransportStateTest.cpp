/*
 * Checks that a default-constructed transport is stopped at beat zero and time zero, with a tempo
 * of 120.
 */
#include "foundation/live/TransportState.h"

#include <gtest/gtest.h>

TEST(TransportState, DefaultsToStoppedAtBeatZeroAt120Bpm)
{
    const kestrava::foundation::live::TransportState state;
    EXPECT_EQ(state.getBeat(), 0.0f);
    EXPECT_EQ(state.getTempo(), 120.0f);
    EXPECT_EQ(state.getTime(), 0.0);
    EXPECT_FALSE(state.isPlaying());
}
