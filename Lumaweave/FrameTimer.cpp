#include "Lumaweave/FrameTimer.h"

#include "Lumaweave/SettingLimits.h"
#include "platform/desktop/InterruptSignal.h"

#include <algorithm>
#include <cmath>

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
    startTimer(std::max(1, static_cast<int>(std::lround(1000.0 / mFramerate))));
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
    if (mOnFrame)
        mOnFrame();
}
