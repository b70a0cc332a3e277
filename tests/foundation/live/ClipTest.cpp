/*
 * Covers the mapping from beats to seconds and how a clip uses it. Warp markers arrive as a flat
 * list of seconds and beat pairs; neighbouring pairs form segments, and the first and last
 * segments extend beyond the markers. A clip keeps its positions together with a copy of each in
 * seconds, and the tests pin down which setter refreshes which copy. Input that would leave a
 * value or its copy non-finite is refused, and the previous state stays.
 */
#include "foundation/live/Clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace kestrava::foundation::live;

namespace {
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST(WarpMarkers, RefusesUnusableLists)
{
    // Values are read as seconds, then beat. A usable list needs at least two pairs, with finite
    // values and beats that rise strictly. In the last case every value is finite, but 3e38 minus
    // -3e38 is 6e38, beyond the float maximum of about 3.4e38.
    const struct {
        const char* name;
        std::vector<float> values;
        const char* error;
    } cases[] = {
        {"empty", {}, "Warp markers not found."},
        {"-1 alone", {-1.0f}, "Warp markers file contains invalid info."},
        {"-2 alone", {-2.0f}, "Warp markers not found."},
        {"another single value", {3.0f}, "Warp markers invalid."},
        {"one marker", {0.0f, 0.0f}, "Warp markers invalid."},
        {"three values", {0.0f, 0.0f, 1.0f}, "Warp markers invalid."},
        {"repeated beats", {0.0f, 0.0f, 1.0f, 0.0f}, "Warp markers invalid."},
        {"repeated beats inside", {0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 2.0f}, "Warp markers invalid."},
        {"descending beats", {0.0f, 4.0f, 1.0f, 2.0f}, "Warp markers invalid."},
        {"repeated seconds (infinite tempo)", {1.0f, 0.0f, 1.0f, 4.0f}, "Warp markers invalid."},
        {"NaN seconds", {notANumber, 0.0f, 1.0f, 2.0f}, "Warp markers invalid."},
        {"infinite beats", {0.0f, 0.0f, 1.0f, infinity}, "Warp markers invalid."},
        {"slope overflows", {-3e38f, 0.0f, 3e38f, 1e-30f}, "Warp markers invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WarpMarkers markers(c.values);
            // Reached only when the constructor did not throw. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(WarpMarkers, IgnoresAnUnpairedLastValue)
{
    // 99 has no beat to pair with, which leaves (0 s, beat 0) and (2 s, beat 4). Beat 2 lies
    // halfway, at 1 s.
    const WarpMarkers markers({0.0f, 0.0f, 2.0f, 4.0f, 99.0f});
    EXPECT_EQ(markers.size(), 2u);
    EXPECT_FLOAT_EQ(markers.beatToSeconds(2.0f).seconds, 1.0f);
}

TEST(WarpMarkers, MapsBeatsInsideBeforeAndAfterTheMarkers)
{
    const WarpMarkers two({0.0f, 0.0f, 2.0f, 4.0f});
    // Beats 0 to 2 take 1 s, which is 120 beats per minute, and beats 2 to 4 take 2 s, which is
    // 60. Beat 6 extends the slower segment: 3 s + 2 beats at 1 s each = 5 s.
    const WarpMarkers three({0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    const struct {
        const char* name;
        // A reference, so each row points at one of the two marker sets above, which must outlive
        // the table.
        const WarpMarkers& markers;
        float beat;
        size_t first, second;
        float seconds, tempo;
    } cases[] = {
        {"inside", two, 2.0f, 0, 1, 1.0f, 120.0f},
        {"on the first marker", two, 0.0f, 0, 1, 0.0f, 120.0f},
        {"on the last marker", two, 4.0f, 0, 1, 2.0f, 120.0f},
        {"after, extended", two, 6.0f, 0, 1, 3.0f, 120.0f},
        {"before, extended", two, -2.0f, 0, 1, -1.0f, 120.0f},
        {"on an inner marker: the segment ending there", three, 2.0f, 0, 1, 1.0f, 120.0f},
        {"second segment", three, 3.0f, 1, 2, 2.0f, 60.0f},
        {"just past the inner marker", three, 2.5f, 1, 2, 1.5f, 60.0f},
        {"after the last of three", three, 6.0f, 1, 2, 5.0f, 60.0f},
        {"before the first of three", three, -1.0f, 0, 1, -0.5f, 120.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The segment is given as two marker indices. An inner marker belongs to the segment that
        // ends there, so beat 2 gives 0 and 1 while beat 2.5 gives 1 and 2.
        const auto segment = c.markers.findSegment(c.beat);
        EXPECT_EQ(segment.first, c.first);
        EXPECT_EQ(segment.second, c.second);
        const auto mapping = c.markers.beatToSeconds(c.beat);
        EXPECT_FLOAT_EQ(mapping.seconds, c.seconds);
        EXPECT_FLOAT_EQ(mapping.tempo, c.tempo);
    }
}

TEST(Clip, KeepsSecondsCopiesOfItsPositionsAndLoop)
{
    // Markers play beats at half speed: beat b is b / 2 seconds.
    const WarpMarkers halfSpeed({0.0f, 0.0f, 2.0f, 4.0f});
    Clip clip(1);
    clip.looping = true;

    clip.setLoopStart(8.0f);
    clip.setLoopEnd(16.0f);
    EXPECT_EQ(clip.getLoopStartSeconds(), 8.0f) << "unwarped positions are seconds already";

    // Markers are stored even while warping is off. hasWarpMarkers tells whether any are stored,
    // while getWarpMarkers returns them only when they are in effect.
    clip.setWarpMarkers(halfSpeed);
    EXPECT_TRUE(clip.hasWarpMarkers());
    EXPECT_EQ(clip.getWarpMarkers(), nullptr) << "an unwarped clip is unmapped";
    EXPECT_EQ(clip.getLoopStartSeconds(), 8.0f);

    clip.setWarping(true);
    EXPECT_EQ(clip.getLoopStartSeconds(), 8.0f) << "warping alone does not remap the loop";
    // Setting the same value again is what refreshes this copy: 8 beats become 4 s. The loop end
    // was not set again, so its copy still reads 16 until new markers arrive.
    clip.setLoopStart(8.0f);
    EXPECT_FLOAT_EQ(clip.getLoopStartSeconds(), 4.0f);
    EXPECT_EQ(clip.getLoopEndSeconds(), 16.0f);

    clip.setWarpMarkers(halfSpeed);
    EXPECT_FLOAT_EQ(clip.getLoopEndSeconds(), 8.0f) << "new markers remap every copy";
    EXPECT_NE(clip.getWarpMarkers(), nullptr);

    // Unlike the loop copies, the start marker in seconds follows the warping switch by itself: 1
    // s warped, 2 unwarped, and 1 s again.
    clip.setStartMarker(2.0f);
    EXPECT_FLOAT_EQ(clip.getStartMarkerSeconds(), 1.0f);
    clip.setWarping(false);
    EXPECT_EQ(clip.getStartMarkerSeconds(), 2.0f) << "unwarped: the start marker itself";
    clip.setWarping(true);
    EXPECT_FLOAT_EQ(clip.getStartMarkerSeconds(), 1.0f);
}

TEST(Clip, RefusesPositionsThatAreNotFinite)
{
    Clip clip(1);
    // Markers and warping come first so that each later setter fills its seconds copy through the
    // mapping: beats 2, 4 and 8 become 1, 2 and 4 s.
    clip.setWarpMarkers(WarpMarkers({0.0f, 0.0f, 2.0f, 4.0f}));
    clip.setWarping(true);
    clip.setStartMarker(2.0f);
    clip.setLoopStart(4.0f);
    clip.setLoopEnd(8.0f);
    clip.setEndTime(8.0f);

    for (float bad : {notANumber, infinity, -infinity}) {
        SCOPED_TRACE(bad);
        clip.setStartMarker(bad);
        clip.setLoopStart(bad);
        clip.setLoopEnd(bad);
        clip.setEndTime(bad);
        // A refused value must leave both the position and its seconds copy as they were, since
        // the two would otherwise disagree.
        EXPECT_EQ(clip.getStartMarker(), 2.0f);
        EXPECT_FLOAT_EQ(clip.getStartMarkerSeconds(), 1.0f);
        EXPECT_EQ(clip.getLoopStart(), 4.0f);
        EXPECT_FLOAT_EQ(clip.getLoopStartSeconds(), 2.0f);
        EXPECT_FLOAT_EQ(clip.getLoopEndSeconds(), 4.0f);
        EXPECT_EQ(clip.getEndTime(), 8.0f);
    }
}

TEST(Clip, RefusesFiniteValuesWhoseSecondsCopyWouldOverflow)
{
    const WarpMarkers steep({0.0f, 0.0f, 100.0f, 1.0f}); // 100 s per beat
    Clip clip(1);
    clip.setWarping(true);
    // Finite as a position, but at 100 s per beat the copy would be 1e40, too large for a float.
    // The markers are then refused as a whole.
    clip.setLoopEnd(1e38f);
    clip.setWarpMarkers(steep);
    EXPECT_FALSE(clip.hasWarpMarkers()) << "markers that overflow a copy are refused";
    EXPECT_EQ(clip.getLoopEndSeconds(), 1e38f);

    // A loop end of 1 maps to 100 s, so the same markers are accepted now.
    clip.setLoopEnd(1.0f);
    clip.setWarpMarkers(steep);
    // 1e37 beats would be 1e39 s, so the setter refuses and the loop start stays at its initial 0.
    clip.setLoopStart(1e37f);
    EXPECT_EQ(clip.getLoopStart(), 0.0f);
    EXPECT_EQ(clip.getLoopStartSeconds(), 0.0f);
    EXPECT_FLOAT_EQ(clip.getLoopEndSeconds(), 100.0f);
}
