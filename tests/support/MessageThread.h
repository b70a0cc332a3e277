#pragma once
// The test thread as JUCE's message thread. The MessageManager is made on the
// calling thread on first use and lives until the global test tear-down (or
// until a test's own ScopedJuceInitialiser_GUI takes it down); the next call
// after that makes a fresh one. Posted callbacks, timers and async updaters only run
// while a test drives the loop with runUntil/runFor, on the test thread, so they
// see the same current GL context as a GlTest.
// Call everything here from the test thread only.
#include "tests/support/GlTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// Makes the calling thread JUCE's message thread, creating the MessageManager if needed.
void useThisThreadAsMessageThread();

// Dispatches messages in short slices until `condition` holds (true) or
// `timeoutSeconds` pass (false). The condition is checked before the first slice.
bool runUntil(std::function<bool()> condition, double timeoutSeconds);

// Dispatches messages for `seconds`.
void runFor(double seconds);

class MessageThreadTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Runs what is still queued while the fixture's members are alive, so that
    // no callback of this test fires in the next one.
    void TearDown() override;

    bool runUntil(std::function<bool()> condition, double timeoutSeconds)
    {
        return testing_support::runUntil(std::move(condition), timeoutSeconds);
    }
    void runFor(double seconds) { testing_support::runFor(seconds); }
};

// Both at once, as frames run: a GL context current on the message thread.
// Tears down like MessageThreadTest, then checks for GL errors.
class GlMessageThreadTest : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    bool runUntil(std::function<bool()> condition, double timeoutSeconds)
    {
        return testing_support::runUntil(std::move(condition), timeoutSeconds);
    }
    void runFor(double seconds) { testing_support::runFor(seconds); }
};

} // namespace testing_support
