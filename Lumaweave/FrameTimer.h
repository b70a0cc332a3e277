#pragma once
// Paces the frame loop: calls onFrame from a repeating timer of 1/framerate
// seconds, the "framerate" setting read through SettingLimits at once and
// again on every set. A frame that runs long delays the next tick instead of
// queueing ticks; once the application is asked to quit (its quit, or Ctrl+C
// seen by platform::watchInterrupts) it stops. The store must outlive the
// timer. Message thread only.
#include "platform/defaults/UserDefaults.h"

#include <juce_events/juce_events.h>

#include <functional>

class FrameTimer : private juce::Timer {
public:
    FrameTimer(platform::UserDefaults& defaults, std::function<void()> onFrame);
    ~FrameTimer() override;

    int getFramerate() const { return mFramerate; }
    int getIntervalMilliseconds() const { return getTimerInterval(); }

private:
    void framerateChanged();
    void timerCallback() override;

    platform::UserDefaults& mDefaults;
    std::function<void()> mOnFrame;
    int mFramerate = 0;
    platform::UserDefaults::ObserverId mObserver = 0;
};
