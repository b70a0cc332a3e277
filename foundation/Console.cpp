#include "foundation/Console.h"

#include "foundation/Clock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <tuple>
#include <utility>

namespace kestrava::foundation {

namespace {
std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts); // the reentrant form: writers run on any thread
    char text[64] = {};
    std::strftime(text, sizeof text, "%X", &parts);
    return text;
}

// Messages travel through this queue, not through one posted closure each:
// a message written before the message loop exists cannot be posted and
// would otherwise be lost.
struct PendingQueue {
    std::mutex mutex;
    std::vector<ConsoleMessage> messages;
    size_t dropped = 0; // written while `messages` was full
    // One delivery in flight covers every message queued behind it, so a
    // flood of writes posts once. A post lost with a message loop that went
    // away is made good by the next purge, which posts whenever messages wait.
    std::atomic<bool> deliveryPosted{false};
};

std::atomic<unsigned> historyCleared{0};

PendingQueue& pending()
{
    // Never destroyed: workers write from any thread, and one left running
    // at exit may still write while the statics go.
    static auto* queue = new PendingQueue;
    return *queue;
}
} // namespace

ConsoleMessage::ConsoleMessage(int level, std::string text)
    : level(level), text(std::move(text)), time(localTimeText())
{
}

bool ConsoleMessage::operator<(const ConsoleMessage& other) const
{
    return std::tie(level, text) < std::tie(other.level, other.text);
}

Console& Console::instance()
{
    static Console console;
    return console;
}

void Console::write(const ConsoleMessage& message)
{
    {
        auto& queue = pending();
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.messages.size() < mostPending)
            queue.messages.push_back(message);
        else
            ++queue.dropped;
    }
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && !pending().deliveryPosted.exchange(true))
        juce::MessageManager::callAsync([] { instance().deliverPending(); });
}

void Console::postDelivery()
{
    bool waiting = false;
    {
        auto& queue = pending();
        std::lock_guard<std::mutex> lock(queue.mutex);
        waiting = !queue.messages.empty();
    }
    if (waiting) {
        pending().deliveryPosted = true;
        juce::MessageManager::callAsync([] { instance().deliverPending(); });
    }
}

void Console::deliverPending()
{
    std::vector<ConsoleMessage> batch;
    size_t dropped = 0;
    {
        auto& queue = pending();
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.deliveryPosted = false;
        batch.swap(queue.messages);
        dropped = std::exchange(queue.dropped, 0);
    }
    for (const auto& message : batch)
        deliver(message);
    if (dropped > 0)
        deliver(ConsoleMessage(ConsoleWarning, std::to_string(dropped)
                                                   + " console messages dropped: written faster than the console "
                                                     "could show them"));
}

void Console::deliver(const ConsoleMessage& message)
{
    const double now = clock ? clock() : appTime();
    auto found = recent.find(message);
    if (found != recent.end() && now - found->second <= repeatWindowSeconds)
        return;
    if (found != recent.end())
        found->second = now;
    else
        recent.emplace(message, now);

    // Copies: a listener may add listeners or write while we iterate.
    const auto listeners = messageListeners;
    for (const auto& listener : listeners)
        listener(message);
    if (message.level == ConsoleError) {
        const auto notifiers = notificationListeners;
        for (const auto& listener : notifiers)
            listener(ShowConsole);
    }
}

void Console::addListener(MessageListener listener)
{
    instance().messageListeners.push_back(std::move(listener));
}

void Console::addNotificationListener(NotificationListener listener)
{
    instance().notificationListeners.push_back(std::move(listener));
}

void Console::purge()
{
    auto& console = instance();
    const double now = console.clock ? console.clock() : appTime();
    for (auto it = console.recent.begin(); it != console.recent.end();) {
        if (now - it->second > repeatWindowSeconds)
            it = console.recent.erase(it);
        else
            ++it;
    }
    console.postDelivery();
}

void Console::clearHistory()
{
    ++historyCleared;
    instance().recent.clear();
}

unsigned Console::historyGeneration() { return historyCleared.load(); }

void Console::setClock(std::function<double()> newClock)
{
    instance().clock = std::move(newClock);
}

} // namespace kestrava::foundation
