/*
 * Exercises a message loop that runs on the test's own thread. Tests post callbacks, timers and
 * async updates, then call runUntil or runFor, which dispatch them until a condition holds or the
 * time is up. Work is queued first and observed only after the loop has run, so results pass
 * through flags captured by reference. The last test does the same with OpenGL: a timer callback
 * clears a small texture, and the pixel is read back afterwards.
 */
#include "tests/support/MessageThread.h"

#include "platform/gl/EglHeadlessContext.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

using testing_support::MessageThreadTest;
using Clock = std::chrono::steady_clock;

namespace {
struct CountingTimer : juce::Timer {
    int fired = 0;
    void timerCallback() override { ++fired; }
};

struct Updater : juce::AsyncUpdater {
    bool updated = false;
    void handleAsyncUpdate() override { updated = true; }
};
} // namespace

TEST_F(MessageThreadTest, PostedCallbacksRunOnTheTestThread)
{
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto testThread = std::this_thread::get_id();

    bool ranHere = false;
    juce::MessageManager::callAsync([&] { ranHere = std::this_thread::get_id() == testThread; });
    // Atomic because a callback run on the wrong thread would otherwise race with the polling
    // below.
    std::atomic<bool> ranFromWorker{false};
    std::thread worker([&] {
        juce::MessageManager::callAsync([&] { ranFromWorker = std::this_thread::get_id() == testThread; });
    });
    // Joining first means the post is already queued when the loop starts, so the wait covers
    // dispatch alone.
    worker.join();

    EXPECT_TRUE(runUntil([&] { return ranHere && ranFromWorker; }, 1.0));
}

TEST_F(MessageThreadTest, TimersAndAsyncUpdatersFire)
{
    CountingTimer timer;
    timer.startTimer(5);
    Updater updater;
    updater.triggerAsyncUpdate();
    // Three firings show that the timer repeats; at 5 ms each they take a small part of the
    // one-second limit.
    EXPECT_TRUE(runUntil([&] { return timer.fired >= 3 && updater.updated; }, 1.0));
    timer.stopTimer();
}

TEST_F(MessageThreadTest, RunUntilGivesUpAtTheTimeOutButKeepsDispatching)
{
    bool ran = false;
    juce::MessageManager::callAsync([&] { ran = true; });
    const auto start = Clock::now();
    EXPECT_FALSE(runUntil([] { return false; }, 0.05));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(ran);

    // Reset so that runFor has to dispatch a callback of its own.
    ran = false;
    juce::MessageManager::callAsync([&] { ran = true; });
    runFor(0.02);
    EXPECT_TRUE(ran);

    EXPECT_TRUE(runUntil([] { return true; }, 0.0)) << "a condition that already holds needs no time";
}

// Frames are driven by a juce::Timer on the message thread with the GL context
// current there.
using testing_support::GlMessageThreadTest;

TEST_F(GlMessageThreadTest, TimerCallbackDrawsWithTheCurrentContext)
{
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A null pointer allocates the 2x2 storage without uploading pixels, which is enough for a
    // render target.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    struct FrameTimer : juce::Timer {
        GLuint target = 0;
        bool contextWasCurrent = false;
        bool drew = false;
        void timerCallback() override
        {
            // Stored rather than asserted here, and set before drew, the flag that ends the wait.
            contextWasCurrent = platform::EglHeadlessContext::isCurrentOnThisThread();
            glBindFramebuffer(GL_FRAMEBUFFER, target);
            glViewport(0, 0, 2, 2);
            glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            drew = true;
            // One frame is enough, so the timer stops itself.
            stopTimer();
        }
    } frame;
    frame.target = framebuffer;
    frame.startTimer(1);

    ASSERT_TRUE(runUntil([&] { return frame.drew; }, 1.0));
    EXPECT_TRUE(frame.contextWasCurrent);
    // Clear colour (0, 1, 0, 1) becomes (0, 255, 0, 255) in RGBA8; (1, 1) is the far corner of the
    // 2x2 target.
    EXPECT_EQ(testing_support::readPixel(framebuffer, 1, 1), (testing_support::Rgba8{0, 255, 0, 255}));

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}
