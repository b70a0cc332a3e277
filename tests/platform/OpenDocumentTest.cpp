// Opening documents and web pages hands exactly one argument to the desktop's
// opener, and refuses what could make it do something else. A fake
// "xdg-open" on PATH records what it was given.
#include "platform/desktop/OpenDocument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class OpenDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("opener-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        log = folder / "arguments";
        std::ofstream script(folder / "xdg-open");
        // As xdg-open answers where nothing can open the argument: exit status 3.
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string()
               << "'\ncase \"$1\" in *nobrowser*) exit 3;; esac\n";
        script.close();
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(folder);
    }

    // What the opener has recorded once `lines` calls arrived (or 5 s passed).
    std::string recorded(size_t lines)
    {
        std::string text;
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(log);
            std::stringstream all;
            all << in.rdbuf();
            text = all.str();
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }

    fs::path folder, log;
    std::string oldPath;
};

TEST_F(OpenDocumentTest, WebPagesAndDocumentsReachTheOpenerAsOneArgument)
{
    // One at a time: the openers run as processes of their own, in any order.
    EXPECT_TRUE(platform::openWebPage("https://example.org/manual?page=1&x=$(id)"));
    recorded(1);
    EXPECT_TRUE(platform::openWebPage("HTTP://example.org"));
    recorded(2);
    EXPECT_TRUE(platform::openDocument("/tmp/a file; rm -rf ~"));
    EXPECT_EQ(recorded(3), "1|https://example.org/manual?page=1&x=$(id)\n1|HTTP://example.org\n1|/tmp/a file; rm -rf ~\n");
}

TEST_F(OpenDocumentTest, TheOpenersOutcomeIsReported)
{
    for (const auto& [address, expected] : {std::pair<const char*, bool>{"https://example.org/manual", true},
                                            std::pair<const char*, bool>{"https://nobrowser.example.org", false}}) {
        std::promise<bool> outcome;
        ASSERT_TRUE(platform::openWebPage(address, [&](bool opened) { outcome.set_value(opened); })) << address;
        auto reported = outcome.get_future();
        ASSERT_EQ(reported.wait_for(std::chrono::seconds(10)), std::future_status::ready) << address;
        EXPECT_EQ(reported.get(), expected) << address;
    }
}

TEST_F(OpenDocumentTest, AnythingElseIsRefusedWithoutStartingTheOpener)
{
    const char* const refusedPages[] = {
        "", "example.org", "-x", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org",
        "http://", "https:///etc/passwd", "https://exa mple.org", "https://example.org/\n--help",
        "https://example.org\t", " https://example.org",
    };
    for (const char* address : refusedPages)
        EXPECT_FALSE(platform::openWebPage(address)) << address;
    for (const char* path : {"", "relative/file.als", "-r", "~/set.als"})
        EXPECT_FALSE(platform::openDocument(path)) << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(log));
}

} // namespace
