#pragma once
// JUCE 7's run loop reads its X connection only when the connection's socket
// turns readable. A round trip made anywhere else on that connection (JUCE's
// own pointer query for tooltips, its focus query when a field takes the
// focus, its check for finished XShm paints, each a few times a second) moves
// the events that arrived meanwhile into Xlib's queue and leaves the socket
// empty: a click, a key or the window manager's close request then waits for
// whatever event comes next, which in a quiet moment never comes.
//
// While a StrandedXEvents lives it looks at that queue on the message thread
// and, when events have sat in it unchanged for a whole look, runs JUCE's own
// reader of the connection, which takes the whole queue. A stranded event so
// waits at most two looks (`checkMilliseconds` each). Without a display it does nothing. Made, used and
// destroyed on the message thread, while JUCE's windowing is up.
#include <memory>

namespace platform {

class StrandedXEvents {
public:
    static constexpr int checkMilliseconds = 10;

    StrandedXEvents();
    ~StrandedXEvents();
    StrandedXEvents(const StrandedXEvents&) = delete;
    StrandedXEvents& operator=(const StrandedXEvents&) = delete;

    // How many times the queue was found holding events so far.
    int rescues() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform
