#pragma once
// The program's one channel for messages meant for the user.
// Console::write may be called from any thread and never delivers inside the
// call: delivery happens later on the JUCE message thread, in write order.
// Everything else (listeners, purge, clearHistory) runs on the message thread.
// A message equal in level and text to one shown no more than 5 s before is
// dropped, so a fault repeated every frame is shown about once every 5 s.
// At most `mostPending` messages wait for the message thread (as many as the
// console window keeps); a flood from other threads beyond that is dropped,
// and one warning line, delivered after the ones kept, says how many.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrava::foundation {

enum ConsoleLevel { ConsoleInfo = 0, ConsoleWarning = 1, ConsoleError = 2 };

struct ConsoleMessage {
    // Stamps `time` with the local wall-clock time ("%X").
    ConsoleMessage(int level, std::string text);

    int level;
    std::string text;
    std::string time;

    // Identity for the repeat memory: level, then text; time plays no part.
    bool operator<(const ConsoleMessage& other) const;
};

class Console {
public:
    enum NotificationType { ShowConsole = 0 };

    using MessageListener = std::function<void(const ConsoleMessage&)>;
    using NotificationListener = std::function<void(NotificationType)>;

    static void write(const ConsoleMessage& message);
    static void addListener(MessageListener listener);
    static void addNotificationListener(NotificationListener listener);

    // Forgets messages last shown more than 5 s ago; also hands on messages
    // written before the message loop existed. Called once per drawn frame.
    static void purge();
    // Forgets every message, so the next one is shown at once.
    static void clearHistory();

    // The clock the repeat window is measured on (appTime unless a test sets one).
    static void setClock(std::function<double()> clock);

    static constexpr double repeatWindowSeconds = 5.0;
    static constexpr size_t mostPending = 5000;

private:
    static Console& instance();
    void deliverPending();
    void deliver(const ConsoleMessage& message);
    void postDelivery();

    std::vector<MessageListener> messageListeners;
    std::vector<NotificationListener> notificationListeners;
    std::map<ConsoleMessage, double> recent;
    std::function<double()> clock;
};

// Console lines of one kind that outside input can multiply, one per name
// it sends (a missing file per clip path): the console drops only identical
// lines, so a set naming 250,000 missing files would write as many lines. At
// most `lines` of the kind are written per repeat window; the first held back
// writes `heldBack` instead (a warning), so the user knows there are more.
// Console::clearHistory starts a new window. Any thread.
class ConsoleLineBudget {
public:
    ConsoleLineBudget(size_t lines, std::string heldBack, std::function<double()> clock = {});
    void write(const ConsoleMessage& message);

private:
    const size_t lines;
    const std::string heldBack;
    const std::function<double()> clock;
    std::mutex mutex;
    double windowStart = 0.0;
    unsigned windowHistory = 0; // a clearHistory call opens a new window
    size_t written = 0;         // in this window, the held-back line included
};

} // namespace kestrava::foundation
