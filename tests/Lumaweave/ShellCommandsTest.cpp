/*
 * Checks two decisions of the shell from tables of cases: which key presses go to Live and under
 * what name, and whether the application may close while Live plays. Each row pairs an input with
 * the result wanted, and SCOPED_TRACE identifies the row in a failure. The quit question goes to a
 * scripted box that records it and answers at once, so no dialog waits for a user.
 */
#include "Lumaweave/LiveKeyEvent.h"
#include "Lumaweave/QuitConfirmation.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveKeyEventTest, OnlySpaceAndShiftSpaceGoToLive)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case {
        KeyPress key;
        const char* name;
    };
    const Case cases[] = {
        {KeyPress(KeyPress::spaceKey), "space"},
        {KeyPress(KeyPress::spaceKey, ModifierKeys::shiftModifier, ' '), "shift-space"},
        {KeyPress(KeyPress::spaceKey, ModifierKeys::ctrlModifier, 0), nullptr},
        {KeyPress(KeyPress::spaceKey, ModifierKeys::altModifier, 0), nullptr},
        {KeyPress('q', ModifierKeys::ctrlModifier, 'q'), nullptr},
        {KeyPress('a'), nullptr},
        {KeyPress(KeyPress::returnKey), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.getTextDescription());
        const auto name = liveKeyEventName(c.key);
        // The streamed *name is evaluated only when the expectation fails, which is exactly when
        // name holds a value.
        if (c.name == nullptr)
            EXPECT_FALSE(name.has_value()) << *name;
        else
            EXPECT_EQ(name.value_or("<none>"), c.name);
    }
}

struct ScriptedMessageBox : MessageBoxSeam {
    bool answer = true;
    std::vector<std::pair<juce::String, juce::String>> asked;
    bool askOkCancel(const juce::String& message, const juce::String& informative) override
    {
        asked.emplace_back(message, informative);
        return answer;
    }
};

TEST(QuitConfirmationTest, AsksOnlyWhileLivePlays)
{
    struct Case {
        bool playing;
        bool answer;
        bool closes;
        bool asked;
    };
    // In the first row the prepared answer is no, yet the window closes: with nothing playing the
    // answer must not count.
    const Case cases[] = {{false, false, true, false}, {true, true, true, true}, {true, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.playing) + " " + std::to_string(c.answer));
        ScriptedMessageBox box;
        box.answer = c.answer;
        EXPECT_EQ(applicationAndWindowShouldClose(c.playing, box), c.closes);
        // An assertion, not an expectation, because asked[0] below needs the entry to exist.
        ASSERT_EQ(box.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(box.asked[0].first, "Are you sure you want to quit?");
            EXPECT_EQ(box.asked[0].second, "This action will stop video playback.");
        }
    }
}

} // namespace
