/*
 * Checks the link's free helper functions against fixed inputs: version strings compared by their
 * parts, quantization names turned into beats, a value mapped from one range to another, and an
 * OSC message printed as text. No engine or connection is built here, so a failure points at the
 * helper itself.
 */
#include "foundation/LinkUtils.h"

#include <gtest/gtest.h>

namespace kf = kestrava::foundation;

TEST(VersionComparison, NumericPartsUpToPatch)
{
    struct Case { const char* a; const char* b; bool lessOrEqual; bool sameMajor; };
    // Parts compare as numbers, so 2.2.3 sorts below 2.10.0. A missing, empty or non-numeric part
    // counts as 0: "2..4" reads as 2.0.4 and so exceeds 2.0.3. A fourth part is ignored.
    const Case cases[] = {
        {"2.2.3", "2.2.3", true, true},
        {"2.2.3", "2.10.0", true, true},
        {"2.3", "2.2.9", false, true},
        {"2.2", "2.2.0", true, true},
        {"3.0.0", "2.9.9", false, false},
        {"2.2.3.9", "2.2.3.1", true, true},
        {"1.0.beta", "1.0.0", true, true},
        {"", "0.5", true, true},
        {"2..4", "2.0.3", false, true},
        {" +2.1", "2.1.0", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kf::versionLessOrEqual(c.a, c.b), c.lessOrEqual) << c.a << " vs " << c.b;
        EXPECT_EQ(kf::sameMajorVersion(c.a, c.b), c.sameMajor) << c.a << " vs " << c.b;
    }
}

TEST(QuantizationToBeats, ExactNamesOnly)
{
    struct Case { const char* name; float beats; };
    const Case cases[] = {
        {"q_thirtysecond", 0.125f}, {"q_sixtenth_triplet", 1.0f / 6.0f}, {"q_sixteenth", 0.25f},
        {"q_eight_triplet", 1.0f / 3.0f}, {"q_eighth", 0.5f}, {"q_quarter_triplet", 0.75f},
        {"q_quarter", 1.0f}, {"q_half_triplet", 1.5f}, {"q_half", 2.0f}, {"q_bar", 4.0f},
        {"q_2_bars", 8.0f}, {"q_4_bars", 16.0f}, {"q_8_bars", 32.0f},
        {"Q_BAR", 0.0f}, {"q_bar ", 0.0f}, {"", 0.0f}, {"none", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(kf::quantizationToBeats(c.name), c.beats) << c.name;
}

TEST(MapRange, LinearWithoutClamping)
{
    // The target range may run backwards: a quarter of the way from 1 to 0 is 0.75.
    EXPECT_FLOAT_EQ(kf::mapRange(0, 1, 1, 0, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ(kf::mapRange(0, 1, 0, 10, 2.0f), 20.0f);
    // Zero lies one whole input width (0.5) below the start, so the result lies one output width
    // below 0.
    EXPECT_FLOAT_EQ(kf::mapRange(0.5f, 1, 0, 1, 0.0f), -1.0f);
}

TEST(OscArgumentsToString, WritesKnownArgumentsOnly)
{
    juce::OSCMessage message("/kestrava/track");
    message.addInt32(2);
    message.addFloat32(1.5f);
    message.addString("name");
    message.addInt32(-7);
    message.addFloat32(123456789.0f);
    message.addFloat32(0.1f);
    EXPECT_EQ(kf::oscArgumentsToString(message), "/kestrava/track 2 1.5 name -7 1.23457e+08 0.1");

    juce::OSCMessage blobOnly("/kestrava/clip");
    // A blob is skipped together with its separating space.
    blobOnly.addBlob(juce::MemoryBlock(4, true));
    EXPECT_EQ(kf::oscArgumentsToString(blobOnly), "/kestrava/clip");
}
