// The file watcher on its thread: a new watch reports once, later changes
// report when the file's time moves forward (or its size changes within one
// clock tick), never for an older copy; a missing file warns; callbacks run
// on the message thread.
#include "isf/FileWatcher.h"
#include "tests/isf/IsfTestSupport.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using isf_testing::ShaderFolder;

namespace {

class FileWatcherTest : public isf_testing::IsfTest {
protected:
    void TearDown() override
    {
        filewatcher::unwatchAll();
        IsfTest::TearDown();
    }

    filewatcher::Callback counter(int& calls)
    {
        return [this, &calls](const fs::path&) {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++calls;
        };
    }
    // Long enough for two sweeps, so one that was going to report has.
    void settle() { testing_support::runFor(1.2); }

    ShaderFolder folder;
};

void setTime(const std::string& path, fs::file_time_type time)
{
    fs::last_write_time(path, time);
}

// Puts the text in place at once with its time already set, as an editor
// that saves by renaming does: a sweep sees the old file or the new one,
// never one written and not yet dated (which would report twice).
void save(const ShaderFolder& folder, const std::string& name, const std::string& text, fs::file_time_type time)
{
    const std::string staged = folder.write(name + ".saving", text);
    setTime(staged, time);
    fs::rename(staged, folder.path(name));
}

} // namespace

TEST_F(FileWatcherTest, ANewWatchReportsOnceThenOnlyChanges)
{
    const std::string path = folder.write("a.fs", "one");
    const auto base = fs::last_write_time(path);
    int calls = 0;
    filewatcher::watch(path, counter(calls));
    ASSERT_TRUE(runUntil([&] { return calls == 1; }, 4.0));
    settle();
    EXPECT_EQ(calls, 1) << "nothing changed";

    const struct {
        const char* name;
        std::function<void()> change;
        int calls;
    } steps[] = {
        {"saved later", [&] { save(folder, "a.fs", "two", base + std::chrono::seconds(2)); }, 2},
        {"saved twice within a sweep", [&] {
             save(folder, "a.fs", "three", base + std::chrono::seconds(3));
             save(folder, "a.fs", "four", base + std::chrono::seconds(4));
         }, 3},
        {"rewritten longer within the same tick", [&] { save(folder, "a.fs", "fourfour", base + std::chrono::seconds(4)); }, 4},
        {"an older copy put in place", [&] { save(folder, "a.fs", "old", base); }, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        runUntil([&] { return calls >= step.calls; }, 4.0);
        settle();
        EXPECT_EQ(calls, step.calls);
    }
}

TEST_F(FileWatcherTest, AMissingFileWarnsAndReportsWhenItReturnsNewer)
{
    const std::string path = folder.write("gone.fs", "x");
    const auto base = fs::last_write_time(path);
    int calls = 0;
    filewatcher::watch(path, counter(calls));
    ASSERT_TRUE(runUntil([&] { return calls == 1; }, 4.0));
    fs::remove(path);
    EXPECT_TRUE(consoleSays("Path " + path + " disappeared..."));
    settle();
    EXPECT_EQ(calls, 1);
    folder.write("gone.fs", "back");
    setTime(path, base + std::chrono::seconds(5));
    EXPECT_TRUE(runUntil([&] { return calls == 2; }, 4.0));
}

TEST_F(FileWatcherTest, EveryWatchOfAPathReportsAndUnwatchEndsThemAll)
{
    const std::string path = folder.write("b.fs", "x");
    int first = 0, second = 0;
    filewatcher::watch(path, counter(first));
    filewatcher::watch(path, counter(second));
    ASSERT_TRUE(runUntil([&] { return first == 1 && second == 1; }, 4.0));
    filewatcher::unwatch(path);
    filewatcher::unwatch(folder.path("never-watched.fs"));
    setTime(path, fs::last_write_time(path) + std::chrono::seconds(3));
    settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(FileWatcherTest, WatchRefusesWhatCannotBeWatched)
{
    const std::string missing = folder.path("missing.fs");
    try {
        filewatcher::watch(missing, [](const fs::path&) {});
        ADD_FAILURE() << "a missing path was watched";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to find file or directory at: " + missing);
    }
    try {
        filewatcher::Watcher watcher(folder.write("c.fs", "x"), nullptr);
        ADD_FAILURE() << "an empty callback was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Watcher constructed with empty callback");
    }
}
