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

// The grid on its own, on whatever clock it is given (seconds), so that the
// pacing can be checked apart from the machine's load.
class FramePacing {
public:
    // The first frame falls due one period after `now`.
    void start(double period, double now);
    // At a wake-up: true when a frame runs now, which moves the grid on.
    bool frameDue(double now);
    // How long the timer sleeps from `now` to the next frame's time.
    int millisecondsToNextFrame(double now) const;
    // Periods that passed without a frame because frames ran late, since
    // start: with the frames run, they make up the time paced.
    double framesMissed() const { return mMissed; }

private:
    double mPeriod = 0;
    double mNextFrame = 0;
    double mMissed = 0;
};

class FrameTimer : private juce::Timer {
public:
    FrameTimer(platform::UserDefaults& defaults, std::function<void()> onFrame);
    ~FrameTimer() override;

    int getFramerate() const { return mFramerate; }
    double getFramesMissed() const { return mPacing.framesMissed(); }

private:
    void framerateChanged();
    void timerCallback() override;

    platform::UserDefaults& mDefaults;
    std::function<void()> mOnFrame;
    int mFramerate = 0;
    FramePacing mPacing;
    platform::UserDefaults::ObserverId mObserver = 0;
};
