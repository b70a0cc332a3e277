// JUCE's own connection is reached through its X headers, which it includes
// only when asked, before its first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The run loop's way in for code that shares it (JUCE's plugin hosting).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/x11gl/StrandedXEvents.h"

namespace platform {

struct StrandedXEvents::Impl : juce::Timer {
    ::Display* display = nullptr;
    int rescued = 0;
    int lastQueued = 0;

    Impl()
    {
        display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display != nullptr)
            startTimer(checkMilliseconds);
    }

    ~Impl() override { stopTimer(); }

    void timerCallback() override
    {
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            // Only what Xlib already holds: reading the socket here would strand
            // more. JUCE's paint check takes its own completion events from the
            // queue within a look; handing those to the reader instead stops the
            // paints of the tray icon: only a queue left as it was is stranded.
            const int queued = XEventsQueued(display, QueuedAlready);
            const bool waiting = queued > 0 && queued == lastQueued;
            lastQueued = queued;
            if (!waiting)
                return;
        }
        lastQueued = 0;
        ++rescued;
        // Another wake-up through the socket would be pulled into the queue
        // by the next such round trip as well: JUCE's reader is run directly.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
    }
};

StrandedXEvents::StrandedXEvents() : impl(std::make_unique<Impl>()) {}

StrandedXEvents::~StrandedXEvents() = default;

int StrandedXEvents::rescues() const
{
    return impl->rescued;
}

} // namespace platform
