/*
 * Feeds stored window positions to fitWindowFrame and compares the text it returns: a usable frame
 * comes back moved or shrunk to fit the screens, and an unusable one comes back as an empty
 * string.
 */
#include "Lumaweave/WindowFrame.h"

#include <gtest/gtest.h>

// Two screens side by side, 1920 x 1080 each (user areas).
TEST(WindowFrame, StoredFramesAreFittedToTheScreens)
{
    // Both screens form one area, so 90000 is pulled back to x = 3840 - 800 = 3040.
    const juce::Rectangle<int> screens(0, 0, 3840, 1080);
    const struct {
        const char* stored;
        // Empty when the stored text is rejected. With borders 24 1 1 1, a 30000 x 30000 window
        // shrinks to 3840 - 1 - 1 = 3838 by 1080 - 24 - 1 = 1055, and y = 900 at height 600
        // becomes 1080 - 1 - 600 = 479.
        const char* expected;
    } cases[] = {
        {"100 100 1280 720", "100 100 1280 720"},
        {"fs 100 100 1280 720", "fs 100 100 1280 720"},
        {"0 0 30000 30000", "0 0 3840 1080"},
        {"-5000 -5000 800 600", "0 0 800 600"},
        {"90000 200 800 600", "3040 200 800 600"},
        {"100 100 10 10", ""},
        {"100 100 -800 600", ""},
        {"", ""},
        {"100 100 800", ""},
        {"a b c d", ""},
        {"1e9 0 800 600", ""},
        {"99999999999 0 800 600", ""},
        // As JUCE writes it under a window manager: the frame (top, left,
        // bottom, right) around the window counts when it is fitted.
        {"100 100 1280 720 frame 24 1 1 1", "100 100 1280 720 frame 24 1 1 1"},
        {"fs 100 100 1280 720 frame 24 1 1 1", "fs 100 100 1280 720 frame 24 1 1 1"},
        {"0 0 1280 720 frame 24 1 1 1", "1 24 1280 720 frame 24 1 1 1"},
        {"0 0 30000 30000 frame 24 1 1 1", "1 24 3838 1055 frame 24 1 1 1"},
        {"3000 900 800 600 frame 24 1 1 1", "3000 479 800 600 frame 24 1 1 1"},
        {"100 100 1280 720 frame 24 1 1", ""},
        {"100 100 1280 720 frame 24 1 1 1 9", ""},
        {"100 100 1280 720 edges 24 1 1 1", ""},
        {"100 100 1280 720 frame -24 1 1 1", ""},
        {"100 100 1280 720 frame 5000 1 1 1", ""},
        {"100 100 1280 720 frame 24 x 1 1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitWindowFrame(c.stored, screens), juce::String(c.expected)) << c.stored;
    // An empty screen area rejects even a frame that is otherwise valid.
    EXPECT_EQ(fitWindowFrame("100 100 1280 720", {}), juce::String()) << "no screen";
}
