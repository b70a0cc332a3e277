/*
 * Checks the search for media files by name in a folder tree, and the test for image file names.
 * Each search test works in its own temporary folder, fills it with small files and compares the
 * path returned, and in some cases the console errors. Answers are remembered between calls, so
 * the order of creating, searching and removing files is what several tests are about. The default
 * search folder is a global, which the fixture clears after each test.
 */
#include "media/MediaFileSearch.h"
#include "tests/media/ConsoleRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::ConsoleRecorder;

namespace {

// The extension must be all lower or all upper case, and it is taken from the last path component
// only: "a.png/clip.mov" is not an image, nor is ".png", which has nothing before the dot.
TEST(IsImageFile, KnowsSixExactSpellings)
{
    const std::pair<const char*, bool> cases[] = {
        {"/a/photo.jpg", true},  {"photo.JPG", true},   {"photo.jpeg", true}, {"photo.JPEG", true},
        {"photo.png", true},     {"photo.PNG", true},   {"photo.Jpg", false}, {"photo.gif", false},
        {".png", false},         {"photo.png.mov", false}, {"a.png/clip.mov", false}, {"photo.", false},
        {"", false},             {"folder.png/", false},
    };
    for (const auto& [path, image] : cases)
        EXPECT_EQ(isImageFile(path), image) << path;
}

class FindContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so they must end the string and the buffer must be
        // writable.
        std::string pattern = (fs::temp_directory_path() / "lw-search-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // A folder left without permissions could not be emptied by remove_all. In most tests it
        // does not exist, hence the error code that is ignored.
        fs::permissions(root + "/locked", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
        assetsSearchPath.clear();
    }
    std::string touch(const std::string& relative)
    {
        const fs::path p = fs::path(root) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
    static std::string notFound(const std::string& name, const std::string& folder)
    {
        return "Content " + name + " not found in " + folder + ". Consider changing the File Search Path in Preferences.";
    }
    std::string root;
};

// Only the part after the last slash or backslash counts, so paths saved on another system still
// match. Case matters, and a path ending in a slash leaves an empty name, which is reported as
// such.
TEST_F(FindContent, FindsByFileNameAnywhereInTheTree)
{
    ConsoleRecorder console;
    const std::string deep = touch("a/b/c/clip.mov");
    touch("a/other.mov");
    assetsSearchPath = root;
    EXPECT_EQ(findContent("/Users/someone/Movies/clip.mov"), deep);
    EXPECT_EQ(findContent("C:\\Users\\someone\\clip.mov"), deep);
    EXPECT_EQ(findContent("/x/Clip.mov"), "");
    EXPECT_EQ(findContent("/x/clip.mov/"), "");
    ConsoleRecorder::waitFor([] { return false; }, 0.05);
    EXPECT_TRUE(console.contains(notFound("Clip.mov", root)));
    EXPECT_TRUE(console.contains(notFound("", root)));
}

TEST_F(FindContent, AFolderOfTheWantedNameIsAnAnswer)
{
    fs::create_directories(root + "/x/clip.mov");
    EXPECT_EQ(findContent("clip.mov", root), root + "/x/clip.mov");
}

TEST_F(FindContent, EmptySearchPathFindsNothing)
{
    ConsoleRecorder console;
    assetsSearchPath.clear();
    EXPECT_EQ(findContent("/somewhere/clip.mov"), "");
    ConsoleRecorder::waitFor([] { return false; }, 0.05);
    EXPECT_TRUE(console.contains(notFound("clip.mov", "")));
}

// A set may name thousands of files that are nowhere: the console lists a
// few of them every 5 s, not a line each.
TEST_F(FindContent, ManyMissingNamesWriteAFewLines)
{
    ConsoleRecorder console;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(findContent("missing" + std::to_string(i) + ".mov", root), "");
    // Gives the console time to deliver, so that lines beyond the limit would be counted too. The
    // exact count below relies on the 1000 searches falling within one window.
    ConsoleRecorder::waitFor([] { return false; }, 0.05);
    EXPECT_EQ(console.errors().size(), consoleLinesPerWindow);
    EXPECT_TRUE(console.contains(notFound("missing0.mov", root)));
}

// A search folder that cannot be walked fails the search; a folder inside it
// that cannot be read is passed over.
TEST_F(FindContent, WalkErrorsReachTheCaller)
{
    EXPECT_THROW(findContent("x.mov", root + "/missing"), std::runtime_error);
    EXPECT_THROW(findContent("x.mov", touch("plain-file")), std::runtime_error);
    // Root can read a folder whatever its mode, so inner.mov would be found. The two checks above
    // have already run by then.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    const std::string clip = touch("ok/clip.mov");
    touch("locked/inner.mov");
    fs::permissions(root + "/locked", fs::perms::none);
    // A name that exists nowhere forces a walk of the whole tree, so the locked folder is met
    // whatever order the entries come in.
    EXPECT_EQ(findContent("nothing.mov", root), "");
    EXPECT_EQ(findContent("clip.mov", root), clip);
    EXPECT_EQ(findContent("inner.mov", root), "");
}

// A failure is remembered for a while (a file added meanwhile is not seen, so
// no walk happened) or until the search folder changes.
TEST_F(FindContent, RemembersTheAnswerUntilTheFolderChanges)
{
    ConsoleRecorder console;
    EXPECT_EQ(findContent("late.mov", root), "");
    const std::string late = touch("sub/late.mov");
    // Another path with the same file name gets the remembered answer, and no second console line
    // is written.
    EXPECT_EQ(findContent("/elsewhere/late.mov", root), "");
    ConsoleRecorder::waitFor([] { return false; }, 0.05);
    EXPECT_EQ(console.errors().size(), 1u);
    EXPECT_EQ(findContent("late.mov", root + "/sub"), root + "/sub/late.mov");
    // Searching `root + "/sub"` in between dropped the failure remembered for `root`, so this
    // walks again and finds the file at once.
    EXPECT_EQ(findContent("late.mov", root), late);
}

TEST_F(FindContent, ANameNotFoundIsSoughtAgainAfterAWhile)
{
    EXPECT_EQ(findContent("late.mov", root), "");
    const std::string late = touch("later/late.mov");
    EXPECT_EQ(findContent("late.mov", root), "");
    // The extra 0.1 s puts the next search clearly past the retry time; the one before it still
    // got the old failure although the file was there.
    std::this_thread::sleep_for(std::chrono::duration<double>(notFoundRetrySeconds + 0.1));
    EXPECT_EQ(findContent("late.mov", root), late);
}

// A remembered path is returned only while its file exists. Unlike a remembered failure, it is
// replaced without waiting for the retry time.
TEST_F(FindContent, ARememberedFileThatWentAwayIsSoughtAgain)
{
    const std::string first = touch("a/clip.mov");
    EXPECT_EQ(findContent("clip.mov", root), first);
    fs::remove(first);
    const std::string second = touch("b/clip.mov");
    EXPECT_EQ(findContent("clip.mov", root), second);
}

} // namespace
