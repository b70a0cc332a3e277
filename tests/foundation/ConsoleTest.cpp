/*
 * Checks the console and the line budgets that limit what is written to it and to the other log
 * roads. Console writes are queued and reach listeners later on JUCE's message thread, so the
 * tests set a clock, write, run the message loop and compare what the recorder collected. Repeats
 * of a text at one level are held back for a time, and the queue between deliveries is bounded.
 * The console is shared by the whole process, so each test starts by clearing its history and the
 * record.
 */
#include "foundation/Console.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <sstream>
#include <thread>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::LineBudget;
using kestrava::foundation::LogRoad;

namespace {

struct Shown {
    int level;
    std::string text;
    std::string time;
    bool onMessageThread;
};

// Listeners live as long as the process, so one recorder serves every test.
struct Recorder {
    std::vector<Shown> shown;
    int notifications = 0;
    // Called after the message has been recorded. A test sets it to act from inside a delivery,
    // and SetUp removes it again.
    std::function<void(const ConsoleMessage&)> extra;
};

Recorder& recorder()
{
    // The static makes the listeners register once, on first use. Registering them for each test
    // would record every message several times. The object is not deleted, because the listeners
    // keep its pointer.
    static Recorder* r = [] {
        auto* created = new Recorder;
        Console::addListener([created](const ConsoleMessage& m) {
            created->shown.push_back({m.level, m.text, m.time,
                                      juce::MessageManager::getInstance()->isThisTheMessageThread()});
            if (created->extra)
                created->extra(m);
        });
        Console::addNotificationListener([created](Console::NotificationType) { ++created->notifications; });
        return created;
    }();
    return *r;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread running the test has to be the message thread, since deliver() runs the
        // dispatch loop on it.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        recorder().shown.clear();
        recorder().notifications = 0;
        recorder().extra = nullptr;
        Console::clearHistory();
        Console::setClock([this] { return now; });
    }
    // The clock set above reads a member of this fixture, so it is taken out before the fixture is
    // destroyed.
    void TearDown() override { Console::setClock(nullptr); }

    // Runs the message loop until the console has nothing left to deliver.
    void deliver()
    {
        // The loop gets 20 ms. A test whose listener writes again calls deliver() a second time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    void writeAt(double seconds, int level, const std::string& text)
    {
        now = seconds;
        Console::write(ConsoleMessage(level, text));
        deliver();
    }

    std::vector<double> shownAt(const std::vector<double>& writes, const std::string& text)
    {
        std::vector<double> times;
        for (double t : writes) {
            // A write counts as shown when the record has grown by the time writeAt returns, which
            // works because writeAt also delivers.
            const size_t before = recorder().shown.size();
            writeAt(t, 1, text);
            if (recorder().shown.size() > before)
                times.push_back(t);
        }
        return times;
    }

    double now = 100.0;
};

TEST_F(ConsoleTest, RepeatsAreShownOnceEveryFiveSecondsFromTheLastShowing)
{
    struct Case {
        const char* name;
        std::vector<double> writes;
        std::vector<double> shown;
    };
    // In the second row 0 is shown, and 2 and 4 fall within five seconds of it. 6 is shown and
    // becomes the new start, so 8 and 10 are held back and 12 is shown. Held-back repeats do not
    // extend the wait.
    const Case cases[] = {
        {"twice one second apart", {0, 1}, {0}},
        {"every two seconds", {0, 2, 4, 6, 8, 10, 12}, {0, 6, 12}},
        {"exactly five seconds later is still a repeat", {0, 5, 5.01}, {0, 5.01}},
    };
    for (const auto& c : cases) {
        Console::clearHistory();
        EXPECT_EQ(shownAt(c.writes, c.name), c.shown) << c.name;
    }
}

TEST_F(ConsoleTest, LevelsAreIndependentAndOnlyErrorsNotify)
{
    writeAt(0, 2, "disk full");
    // This repeat at the same level is held back and must not notify either, which is why one
    // notification is expected.
    writeAt(1, 2, "disk full");
    writeAt(1, 1, "disk full");
    ASSERT_EQ(recorder().shown.size(), 2u);
    EXPECT_EQ(recorder().shown[0].level, 2);
    EXPECT_EQ(recorder().shown[1].level, 1);
    EXPECT_EQ(recorder().notifications, 1);
}

TEST_F(ConsoleTest, ClearHistoryAndPurgeForgetWhatWasShown)
{
    writeAt(0, 0, "a");
    Console::clearHistory();
    writeAt(1, 0, "a");
    EXPECT_EQ(recorder().shown.size(), 2u) << "shown again at once after clearHistory";

    // Purge drops only entries older than the window; the repeat rule is unchanged by it.
    now = 6.0;
    // "a" was last shown at 1. At 6.0 exactly five seconds have passed, so purge keeps the entry
    // and the write is a repeat. At 6.5 it is 5.5 seconds old and "a" is shown again.
    Console::purge();
    writeAt(6.0, 0, "a");
    EXPECT_EQ(recorder().shown.size(), 2u);
    now = 6.5;
    Console::purge();
    writeAt(6.5, 0, "a");
    EXPECT_EQ(recorder().shown.size(), 3u);
}

TEST_F(ConsoleTest, WritesFromOtherThreadsArriveOnTheMessageThreadWithTheirOwnTime)
{
    std::string madeAt;
    std::thread writer([&] {
        ConsoleMessage message(0, "from a worker");
        // The time is set when the message is constructed on the worker. The test compares it
        // after the join, so it proves that delivery does not stamp the message anew.
        madeAt = message.time;
        Console::write(message);
    });
    writer.join();
    EXPECT_TRUE(recorder().shown.empty()) << "never delivered inside the write";
    deliver();
    ASSERT_EQ(recorder().shown.size(), 1u);
    EXPECT_TRUE(recorder().shown[0].onMessageThread);
    EXPECT_EQ(recorder().shown[0].time, madeAt);
    EXPECT_FALSE(madeAt.empty());
}

TEST_F(ConsoleTest, AMessageWrittenByAListenerIsDeliveredAfterTheCurrentOne)
{
    std::vector<std::string> order;
    recorder().extra = [&](const ConsoleMessage& m) {
        order.push_back("begin " + m.text);
        if (m.text == "first")
            Console::write(ConsoleMessage(0, "second"));
        order.push_back("end " + m.text);
    };
    writeAt(0, 0, "first");
    deliver();
    EXPECT_EQ(order, (std::vector<std::string>{"begin first", "end first", "begin second", "end second"}));
}

TEST_F(ConsoleTest, MessagesWrittenBeforeTheMessageLoopExistsAreNotLost)
{
    // With no message manager there is nothing to post a delivery to, so both messages have to
    // wait inside the console.
    juce::MessageManager::deleteInstance();
    Console::write(ConsoleMessage(0, "early one"));
    Console::write(ConsoleMessage(1, "early two"));
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    Console::purge(); // the first frame hands them on
    deliver();
    ASSERT_EQ(recorder().shown.size(), 2u);
    EXPECT_EQ(recorder().shown[0].text, "early one");
    EXPECT_EQ(recorder().shown[1].text, "early two");
}

TEST_F(ConsoleTest, AFloodFromOtherThreadsBetweenDeliveriesIsBoundedAndCounted)
{
    constexpr size_t writers = 4;
    constexpr size_t each = Console::mostPending;
    std::vector<std::thread> threads;
    for (size_t w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (size_t i = 0; i < each; ++i)
                Console::write(ConsoleMessage(0, std::to_string(w) + "/" + std::to_string(i)));
        });
    for (auto& thread : threads)
        thread.join();
    // The message thread was busy joining, so nothing was delivered during the flood. Of 4 x
    // mostPending messages, mostPending are kept and 3 x mostPending are counted as dropped. The
    // count arrives as one extra line at the end.
    deliver();
    const auto& shown = recorder().shown;
    ASSERT_EQ(shown.size(), Console::mostPending + 1);
    EXPECT_EQ(shown.back().level, 1);
    EXPECT_EQ(shown.back().text, std::to_string(writers * each - Console::mostPending)
                                     + " console messages dropped: written faster than the console could show them");

    // The next delivery starts with room again and says nothing of the flood.
    writeAt(1, 0, "after the flood");
    ASSERT_EQ(shown.size(), Console::mostPending + 2);
    EXPECT_EQ(shown.back().text, "after the flood");
}

} // namespace

namespace {
TEST_F(ConsoleTest, ADeliveryLostWithTheMessageLoopDoesNotSilenceTheConsole)
{
    Console::write(ConsoleMessage(0, "posted, then the loop went away"));
    // Deleting the manager also loses the delivery already posted to it. A console that still
    // believed one was on its way would not post another, so purge has to get the waiting message
    // moving again.
    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    Console::purge(); // every frame does
    writeAt(1, 0, "after a new loop");
    ASSERT_EQ(recorder().shown.size(), 2u);
    EXPECT_EQ(recorder().shown[0].text, "posted, then the loop went away");
    EXPECT_EQ(recorder().shown[1].text, "after a new loop");
}
} // namespace

// Lines of one kind that outside input multiplies (one per missing file, one
// per datagram): a few per window, one line saying more were held back, then
// a fresh window; another kind keeps a budget of its own meanwhile.
TEST_F(ConsoleTest, ABudgetHoldsBackAFloodOfOneKindAndLetsOtherKindsPass)
{
    LineBudget flood(LogRoad::Console, "more held back", 3, [this] { return now; });
    LineBudget other(LogRoad::Console, "others held back", 3, [this] { return now; });
    const auto writeMany = [&](double at, int count, const std::string& name) {
        now = at;
        for (int i = 0; i < count; ++i) {
            flood.write(name + std::to_string(i), 2);
            if (i == 5)
                other.write("other " + name, 2);
        }
        deliver();
    };
    // Three lines of "a" pass, the fourth brings the notice, and the rest are held back while the
    // other budget lets its line through. At 4 the window is still running, so both "b" lines
    // vanish. At 5.5 a new window lets c0 and c1 pass.
    writeMany(0, 10, "a");
    writeMany(4, 2, "b");
    writeMany(5.5, 2, "c");
    std::vector<std::string> texts;
    for (const auto& shown : recorder().shown)
        texts.push_back(shown.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a0", "a1", "a2", "more held back", "other a", "c0", "c1"}));
    // The notice has level 1, although the lines it stands for were written at level 2.
    EXPECT_EQ(recorder().shown[3].level, 1);
}

// The same budget on the roads that do not pass through the console.
TEST(LineBudgetTest, HoldsBackAFloodOnStandardOutputAndTheJuceLog)
{
    struct LogCapture : juce::Logger {
        void logMessage(const juce::String& message) override { text += message.toStdString() + "\n"; }
        std::string text;
    };
    for (const LogRoad road : {LogRoad::StandardOutput, LogRoad::JuceLog}) {
        std::ostringstream printed;
        auto* const standardOutput = std::cout.rdbuf(printed.rdbuf());
        LogCapture logged;
        juce::Logger::setCurrentLogger(&logged);
        double now = 0;
        // With two lines per window, a0 and a1 pass, a2 brings the notice, and a3 to a5 are
        // dropped. At 6 the window is over and a6 passes.
        LineBudget flood(road, "more held back", 2, [&] { return now; });
        LineBudget other(road, "others held back", 2, [&] { return now; });
        for (int i = 0; i < 6; ++i)
            flood.write("a" + std::to_string(i));
        other.write("other");
        now = 6;
        flood.write("a6");
        // The logger and the stream buffer are put back before this pass ends, because both would
        // otherwise point to locals that are destroyed with it.
        juce::Logger::setCurrentLogger(nullptr);
        std::cout.rdbuf(standardOutput);
        const std::string expected = "a0\na1\nmore held back\nother\na6\n";
        EXPECT_EQ(road == LogRoad::StandardOutput ? printed.str() : logged.text, expected);
        // The other road has to stay empty: a budget writes to the road it was given and to no
        // second one.
        EXPECT_EQ(road == LogRoad::StandardOutput ? logged.text : printed.str(), "");
    }
}

