// The demo-project command against a fake Live under Wine whose User Library
// lies in a folder named with characters a shell would act on, and a fake
// "xdg-open" first on PATH that records the argument it was given.
#include "installer/InstallerServices.h"
#include "installer/LiveApp.h"
#include "tests/engine/CoreTest.h"
#include "tests/support/FakeWineLive.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace core_testing;
using kestrava::foundation::LiveApp;

namespace {

class DemoProjectTest : public CoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the core, whose message box hook is replaced
        // below.
        CoreTest::SetUp();
        LiveApp::setProcessRoot(wine.proc.getFullPathName().toStdString());
        // The assistant in the core meets this Live too; its alerts are recorded.
        kestrava::foundation::setModalAlert([](const juce::String&, const juce::String&) {});
        // Characters a shell would act on: the path must reach the opener untouched.
        // Reached as Live names it, through the prefix's drive c:.
        projectFolder = wine.prefix.getChildFile("dosdevices/c:/users/me/Ableton $(touch pwned) 'quoted' \"; ls");
        library = projectFolder.getChildFile("User Library");
        ASSERT_TRUE(library.getChildFile(LiveApp::demoProjectFolderName).createDirectory());
        const juce::File bin = root.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
        opened = root.getChildFile("opened.txt");
        const juce::File opener = bin.getChildFile("xdg-open");
        // printf '%s' adds no newline and the quoted $1 keeps spaces intact, so the file holds
        // exactly the first argument and can be compared for equality.
        const juce::String script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n";
        ASSERT_TRUE(opener.replaceWithText(script, false, false, "\n"));
        ASSERT_TRUE(opener.setExecutePermission(true));
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
        core->showMessageBox = [this](const juce::String& title, const juce::String& message) {
            boxes.push_back((title + " / " + message).toStdString());
        };
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        LiveApp::setProcessRoot({});
        kestrava::foundation::setModalAlert({});
        root.deleteRecursively();
        CoreTest::TearDown();
    }

public:
    // Public for the table of cases.
    void runningLive(const std::string& version, const std::string& edition)
    {
        // The Live of the previous case must go first, so that only the version and edition asked
        // for are found running.
        wine.quit();
        wine.run(version, edition);
        wine.writeLibraryCfg("C:\\users\\me\\" + projectFolder.getFileName().toStdString());
    }
    void noLive() { wine.quit(); }
    juce::File demoSet(const juce::String& name) const
    {
        return library.getChildFile(LiveApp::demoProjectFolderName).getChildFile(name);
    }

    // A random name: ctest runs the cases of this fixture as parallel processes.
    const juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("lumaweave-demo-project-" + juce::Uuid().toString());
    testing_support::FakeWineLive wine;
    juce::File projectFolder, library, opened;
    std::string oldPath;
    std::vector<std::string> boxes;
};

} // namespace

TEST(DemoSetNameTest, ByLiveVersionAndEdition)
{
    struct NameCase {
        const char* version;
        const char* edition;
        const char* name;
    };
    // Editions match by exact case: "Suite" on 11.0.0 gives the Live 11 demo, "suite" the Live 10
    // intro. Version 12 still gets the Live 11 set.
    const std::vector<NameCase> cases{
        {"11.0.0", "Suite", "Demo Set Live 11.als"},
        {"11.3.13", "Trial", "Demo Set Live 11.als"},
        {"12.0.5", "Beta", "Demo Set Live 11.als"},
        {"11.1", "Standard", "Intro Set Live 10.als"},
        {"11.0.0", "suite", "Intro Set Live 10.als"},
        {"10.0.0", "Suite", "Demo Set Live 10.als"},
        {"10.1.30", "Intro", "Intro Set Live 10.als"},
        {"10.1.30", "Trial", "Demo Set Live 10.als"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.edition);
        EXPECT_EQ(Lumaweave::demoSetName(c.version, c.edition), c.name);
    }
    // Versions below 10 have no set and must throw; reaching ADD_FAILURE means that a name was
    // returned instead.
    for (const char* old : {"9.7.7", "9.0", "1.0.0"}) {
        SCOPED_TRACE(old);
        try {
            Lumaweave::demoSetName(old, "Suite");
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Incompatible Live version");
        }
    }
}

TEST_F(DemoProjectTest, FailuresAreShownInAMessageBox)
{
    struct FailureCase {
        const char* name;
        std::function<void(DemoProjectTest&)> arrange;
        std::string message;
    };
    // The order matters, as the cases share one library on disk. SetUp makes the demo folder but
    // no set in it, so the third case only needs a running Live; the fourth puts a folder under
    // the set's name, and the last deletes the whole library.
    const std::vector<FailureCase> cases{
        {"no Live running", [](DemoProjectTest& t) { t.noLive(); },
         "Please launch Ableton Live to open the Demo Project"},
        {"Live 9.7", [](DemoProjectTest& t) { t.runningLive("9.7.7", "Suite"); }, "Incompatible Live version"},
        {"the set file removed", [](DemoProjectTest& t) { t.runningLive("11.2.0", "Suite"); },
         "Demo Project file does not exist!"},
        {"a folder in place of the set",
         [](DemoProjectTest& t) {
             t.runningLive("11.2.0", "Suite");
             t.demoSet("Demo Set Live 11.als").createDirectory();
         },
         "Demo Project file does not exist!"},
        {"no User Library",
         [](DemoProjectTest& t) {
             t.runningLive("11.2.0", "Suite");
             t.library.deleteRecursively();
         },
         "User Library does not exist at " + library.getFullPathName().toStdString()},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        c.arrange(*this);
        core->openDemoProject();
        // Comparing the whole vector also catches a second box; it is read straight after the
        // call, so the failure must be reported before openDemoProject returns.
        EXPECT_EQ(boxes, std::vector<std::string>{"Couldn't open Demo Project / " + c.message});
    }
    // An opener started by mistake would write its file a little later, so it gets time to do so.
    // Nothing deletes that file in the loop, so one check covers all the cases.
    runFor(0.2);
    EXPECT_FALSE(opened.exists());
}

TEST_F(DemoProjectTest, OpensTheSetForTheRunningLiveWithoutAShell)
{
    struct OpenCase {
        const char* version;
        const char* edition;
        const char* set;
    };
    for (const OpenCase& c : std::vector<OpenCase>{{"11.3.4", "Suite", "Demo Set Live 11.als"},
                                                  {"11.3.4", "Standard", "Intro Set Live 10.als"}}) {
        SCOPED_TRACE(c.edition);
        // A path left by the previous case must not count as this one's result.
        opened.deleteFile();
        // The set must exist as a plain file, or the call ends in a message box as in the failure
        // cases.
        ASSERT_TRUE(demoSet(c.set).replaceWithText("set"));
        runningLive(c.version, c.edition);
        core->openDemoProject();
        EXPECT_EQ(boxes, std::vector<std::string>{});
        // The opener makes the file before it writes the path into it.
        const juce::String path = demoSet(c.set).getFullPathName();
        // Until the opener has written, the text is empty or partial and the wait goes on.
        // Equality needs the path spelt through dosdevices/c:, with its quotes, spaces and $( )
        // unchanged.
        EXPECT_TRUE(runUntil([&] { return opened.loadFileAsString() == path; }, arrival))
            << "opened with \"" << opened.loadFileAsString() << "\"";
    }
    // Had a shell expanded the folder name, its $(touch pwned) would have left this file in the
    // working directory, which child processes inherit.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
}
