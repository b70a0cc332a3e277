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
    // Counts clearHistory calls: a LineBudget's window ends with the history.
    static unsigned historyGeneration();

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

} // namespace kestrava::foundation
