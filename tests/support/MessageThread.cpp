#include "tests/support/MessageThread.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_support {

namespace {
using Clock = std::chrono::steady_clock;

// Short enough that a condition is seen within a few milliseconds of turning true.
constexpr int sliceMs = 2;

// Takes JUCE down after the last test, while its function-local statics still
// exist: an exit handler would run after some of them (those first used during
// a test) were destroyed, and the timer thread would outlive its lock.
class JuceShutdown : public ::testing::Environment {
public:
    void TearDown() override { juce::shutdownJuce_GUI(); }
};
[[maybe_unused]] ::testing::Environment* const juceShutdown =
    ::testing::AddGlobalTestEnvironment(new JuceShutdown);

// One slice of the loop. JUCE dispatches what is pending and sleeps 1 ms at a
// time while idle; once a quit message was received it no longer dispatches at
// all, so sleep instead of spinning.
void dispatchFor(int ms)
{
    if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 1)));
}
void dispatchPending()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}
} // namespace

void useThisThreadAsMessageThread()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

bool runUntil(std::function<bool()> condition, double timeoutSeconds)
{
    useThisThreadAsMessageThread();
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    for (;;) {
        if (condition())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        dispatchFor(int(std::clamp<long long>(leftMs, 0, sliceMs)));
    }
}

void runFor(double seconds)
{
    runUntil([] { return false; }, seconds);
}

void MessageThreadTest::SetUp()
{
    useThisThreadAsMessageThread();
}

void MessageThreadTest::TearDown()
{
    dispatchPending();
}

void GlMessageThreadTest::SetUp()
{
    GlTest::SetUp();
    useThisThreadAsMessageThread();
}

void GlMessageThreadTest::TearDown()
{
    dispatchPending();
    GlTest::TearDown();
}

} // namespace testing_support
