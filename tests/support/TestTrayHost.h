#pragma once
// A system-tray host for tests, as small as the protocol allows: it owns the
// _NET_SYSTEM_TRAY_S<screen> selection, takes every icon that asks to dock
// into a panel window of its own (left to right, each as wide and high as
// its size hints ask, as stalonetray does), and lets go of everything when
// it stops (the icons go back to the root window, as with any tray host
// that ends). It runs on a thread of its own with its own X connection.
#include <atomic>
#include <thread>

namespace testing_support {

class TestTrayHost {
public:
    ~TestTrayHost() { stop(); }
    // False without a display or when another host owns the tray.
    bool start(int panelX, int panelY);
    void stop();

private:
    void run();
    std::thread thread;
    std::atomic<bool> running{false};
    void* display = nullptr;
    unsigned long panel = 0;
};

} // namespace testing_support
