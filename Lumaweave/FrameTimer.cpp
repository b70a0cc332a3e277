#include "Lumaweave/FrameTimer.h"

#include "Lumaweave/SettingLimits.h"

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
    if (mOnFrame)
        mOnFrame();
}
