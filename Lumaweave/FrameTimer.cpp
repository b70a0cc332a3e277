#include "Lumaweave/FrameTimer.h"

#include "Lumaweave/SettingLimits.h"
#include "platform/desktop/InterruptSignal.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
double clockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The millisecond timer may wake a little early (its clock counts whole
// milliseconds); a frame that close to its time runs at once rather than
// after one more wake-up that would make it late.
constexpr double earlyTolerance = 0.001;
} // namespace

void FramePacing::start(double period, double now)
{
    mPeriod = period;
    mNextFrame = now + period;
    mMissed = 0;
}

bool FramePacing::frameDue(double now)
{
    if (now < mNextFrame - earlyTolerance)
        return false;
    const double due = mNextFrame;
    mNextFrame += mPeriod;
    if (now > mNextFrame) {
        mMissed += (now - due) / mPeriod;
        mNextFrame = now + mPeriod;
    }
    return true;
}

int FramePacing::millisecondsToNextFrame(double now) const
{
    const double left = std::max(0.0, mNextFrame - now);
    return std::max(1, static_cast<int>(std::lround(left * 1000.0)));
}

FrameTimer::FrameTimer(platform::UserDefaults& defaults, std::function<void()> onFrame)
    : mDefaults(defaults), mOnFrame(std::move(onFrame))
{
    mObserver = mDefaults.addObserver(
        SettingLimits::framerate.key, [this](const juce::String&) { framerateChanged(); },
        platform::UserDefaults::Delivery::atOnceAndOnChange);
}

FrameTimer::~FrameTimer()
{
    mDefaults.removeObserver(mObserver);
    stopTimer();
}

void FrameTimer::framerateChanged()
{
    mFramerate = SettingLimits::read(mDefaults, SettingLimits::framerate);
    const double now = clockSeconds();
    mPacing.start(1.0 / mFramerate, now);
    startTimer(mPacing.millisecondsToNextFrame(now));
}

void FrameTimer::timerCallback()
{
    // JUCE looks at a quit request only once its message queue is empty, and
    // re-posts a timer message held over 300 ms: with slow frames the queue
    // never empties. Once quit is asked for, no more frames, so it does.
    if (platform::interruptRequested())
        juce::JUCEApplicationBase::quit();
    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) {
        stopTimer();
        return;
    }
    if (mPacing.frameDue(clockSeconds()) && mOnFrame)
        mOnFrame();
    startTimer(mPacing.millisecondsToNextFrame(clockSeconds()));
}
