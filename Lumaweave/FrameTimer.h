#pragma once
// Paces the frame loop: calls onFrame at the "framerate" setting (read through
// SettingLimits at once and again on every set). Frames fall due on a grid of
// exact periods on the high-resolution clock; the millisecond timer under it
// is re-armed for the time left to the next one, so its rounding is carried
// over and the rate holds exactly on average. A frame that runs more than a
// period late starts the grid again from now instead of queueing frames. Once
// the application is asked to quit (its quit, or Ctrl+C seen by
// platform::watchInterrupts) it stops. The store must outlive the timer.
// Message thread only.
#include "platform/defaults/UserDefaults.h"

#include <juce_events/juce_events.h>

#include <functional>

class FrameTimer : private juce::Timer {
public:
    FrameTimer(platform::UserDefaults& defaults, std::function<void()> onFrame);
    ~FrameTimer() override;

    int getFramerate() const { return mFramerate; }

private:
    void framerateChanged();
    void timerCallback() override;
    void armForNextFrame(double now);

    platform::UserDefaults& mDefaults;
    std::function<void()> mOnFrame;
    int mFramerate = 0;
    double mPeriod = 0;    // seconds
    double mNextFrame = 0; // seconds on the high-resolution clock
    platform::UserDefaults::ObserverId mObserver = 0;
};
