#pragma once
// Keeps the display awake while it lives: the screen saver and display power
// saving are suspended through the X screen-saver extension. Where there is
// no display or no such extension it does nothing and isActive() is false.
// Created and destroyed on the message thread.
namespace platform {

class DisplaySleepBlocker {
public:
    DisplaySleepBlocker();
    ~DisplaySleepBlocker();
    DisplaySleepBlocker(const DisplaySleepBlocker&) = delete;
    DisplaySleepBlocker& operator=(const DisplaySleepBlocker&) = delete;

    bool isActive() const { return active; }

private:
    bool active = false;
};

} // namespace platform
