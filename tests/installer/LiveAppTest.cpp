// LiveApp against a fake Live under Wine: a process table naming Live's
// program, a prefix with Live's preferences and User Library, and a bundle
// resources folder of the test's own.
#include "installer/InstallerServices.h"
#include "installer/LiveApp.h"
#include "tests/support/FakeWineLive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kestrava::foundation::LiveApp;
using testing_support::FakeWineLive;

namespace {

// Each test gets a fresh fake prefix and a bundle folder under the same root. What LiveApp looks
// at is set through global hooks, so these tests depend on SetUp and TearDown running in pairs
// around every one of them.
class LiveAppTest : public ::testing::Test {
protected:
    // The hooks are set before the fake Live starts, and the bundle is filled with the smallest
    // content the install checks accept. Tests that need a broken bundle change or delete these
    // files afterwards.
    void SetUp() override
    {
        LiveApp::pluginsFolderName = "Lumaweave Plugins 1.0";
        LiveApp::demoProjectFolderName = "Lumaweave 1.0 Demo Project";
        LiveApp::setProcessRoot(wine.proc.getFullPathName().toStdString());
        kestrava::foundation::setResourcesFolder(resources);
        // Alerts go into a list instead of a dialog, each as "title / text", so a test can compare
        // the whole message. The lambda holds `this`, which is why TearDown has to take it out
        // again.
        kestrava::foundation::setModalAlert(
            [this](const juce::String& title, const juce::String& text) { alerts.push_back(title + " / " + text); });
        writeResource("Control Surface/version", "2.2.3");
        writeResource("Control Surface/__init__.py", "surface");
        writeResource("Control Surface/lib/helpers.py", "helpers");
        // The trailing newline is deliberate: the installed number is later compared with this one
        // as "3" and as "3\n", and both must match.
        writeResource("Plugins/.version", "3\n");
        writeResource("Plugins/Device.amxd", "device");
        writeResource("Demo Project/Demo Set Live 11.als", "set");
        wine.run("11.3.4", "Suite");
    }
    void TearDown() override
    {
        // Empty values undo the hooks; without this the next user of LiveApp in the process would
        // look into a root that belongs to a finished test.
        LiveApp::setProcessRoot({});
        kestrava::foundation::setResourcesFolder({});
        kestrava::foundation::setModalAlert({});
    }

    // A failed ASSERT leaves just this helper, not the test that called it; the failure is
    // recorded and the test runs on. The explicit "\n" keeps JUCE from writing its default "\r\n",
    // which matters where version texts are compared exactly.
    void writeResource(const juce::String& path, const juce::String& text)
    {
        const juce::File file = resources.getChildFile(path);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
    }
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. A null result is therefore recorded as a failure and still handed to the
    // caller.
    std::shared_ptr<LiveApp> live()
    {
        auto found = LiveApp::findRunning();
        EXPECT_NE(found, nullptr);
        return found;
    }
    // Turns an expected exception into a string, so success and failure compare the same way.
    // Exceptions not derived from std::runtime_error pass through and fail the test in GoogleTest.
    std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }
    // The plain host path of the same folder that libraryThroughDrive() names by way of
    // dosdevices. Tests arrange and check files here, while paths returned by LiveApp are compared
    // with the other form, since juce::File compares paths and not the folders they lead to.
    juce::File library() const { return wine.userLibrary(); }
    // The User Library as LiveApp reaches it, through the prefix's drive c:.
    juce::File libraryThroughDrive() const
    {
        return wine.prefix.getChildFile("dosdevices/c:/users/me/Documents/Ableton/User Library");
    }

    // Must stay the first member: `resources` is initialised from wine.root, and members are built
    // in the order they are declared.
    FakeWineLive wine;
    const juce::File resources = wine.root.getChildFile("Resources");
    std::vector<juce::String> alerts;
};

} // namespace

TEST_F(LiveAppTest, FindsTheRunningLiveWithItsVersionEditionAndFolders)
{
    const auto app = live();
    EXPECT_EQ(app->getVersion(), "11.3.4");
    EXPECT_EQ(app->getEdition(), "Suite");
    // 4242 is the process id the fake uses when run() is given none; the second Live below is
    // started as 17 explicitly.
    EXPECT_EQ(app->getRunningApplication().pid, 4242);
    EXPECT_EQ(app->getPreferencesFolder().getFullPathName(), wine.preferencesFolder().getFullPathName());
    EXPECT_EQ(app->getLibraryCfgFile().getFileName(), "Library.cfg");
    EXPECT_EQ(app->getPreferencesCfgFile().getFileName(), "Preferences.cfg");
    EXPECT_EQ(app->getUserLibrary(), libraryThroughDrive());
    EXPECT_EQ(app->getRemoteScriptsFolder(), libraryThroughDrive().getChildFile("Remote Scripts"));
    EXPECT_EQ(app->getControlSurfaceFolder(), libraryThroughDrive().getChildFile("Remote Scripts/Kestrava"));
    EXPECT_EQ(app->getPluginsFolder(), libraryThroughDrive().getChildFile("Lumaweave Plugins 1.0"));
    EXPECT_EQ(app->getDemoProjectPath(), libraryThroughDrive().getChildFile("Lumaweave 1.0 Demo Project"));
    EXPECT_EQ(app->getAppRemoteScriptsFolder().getFullPathName(),
              wine.prefix.getChildFile("dosdevices/c:/ProgramData/Ableton/Live 11 Suite/Resources/MIDI Remote Scripts")
                  .getFullPathName());

    // Several Lives: the first in process order; none: empty.
    wine.run("10.1.30", "Lite", 17);
    // Lite was started last but has the lower id, 17 against 4242, and so comes first.
    EXPECT_EQ(live()->getEdition(), "Lite");
    wine.quit(17);
    wine.quit(4242);
    // Called directly, because live() would record the expected null as a failure.
    EXPECT_EQ(LiveApp::findRunning(), nullptr);
}

TEST_F(LiveAppTest, LibraryCfgProblemsGiveTheirMessages)
{
    const juce::File cfg = wine.preferencesFolder().getChildFile("Library.cfg");
    const std::string unexpected = "Unexpected content in Library.cfg";
    // `arrange` damages a valid Library.cfg that the loop has just written, so each case differs
    // from a working setup in one respect.
    struct CfgCase {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    // The lambdas hold `cfg` and `wine` by reference and run later, in the loop. Sizes: 200000
    // times "<a>" is 600,000 bytes and the padding comments make 3,200,000. The 9 in the UTF-8
    // case counts "<A>", two invalid bytes and "</A>". "Climbing out" goes one folder down and
    // three up, so it would end two levels above the drive's root.
    const std::vector<CfgCase> cases{
        {"missing", [&] { cfg.deleteFile(); },
         "Library file does not exist at " + cfg.getFullPathName().toStdString()},
        {"empty", [&] { cfg.replaceWithText(""); }, unexpected},
        {"not XML", [&] { cfg.replaceWithText("Live was here\x01\x02"); }, unexpected},
        {"no ProjectPath",
         [&] { cfg.replaceWithText("<A><ContentLibrary><UserLibrary><LibraryProject/></UserLibrary></ContentLibrary></A>"); },
         unexpected},
        {"deep nesting", [&] { cfg.replaceWithText(juce::String::repeatedString("<a>", 200000)); }, unexpected},
        {"deep nesting with text that closes nothing",
         [&] { cfg.replaceWithText(juce::String::repeatedString("<a>/>", 200000)); }, unexpected},
        {"huge", [&] { cfg.replaceWithText(juce::String::repeatedString("<!-- padding -->", 200000)); }, unexpected},
        {"not UTF-8", [&] { cfg.replaceWithData("<A>\xff\xfe</A>", 9); }, unexpected},
        {"a folder", [&] { cfg.deleteFile(); cfg.createDirectory(); }, unexpected},
        {"a FIFO", [&] { cfg.deleteRecursively(); mkfifo(cfg.getFullPathName().toRawUTF8(), 0600); }, unexpected},
        {"no drive letter", [&] { wine.writeLibraryCfg("\\\\server\\share\\Ableton"); }, unexpected},
        {"climbing out", [&] { wine.writeLibraryCfg("C:\\users\\..\\..\\..\\Ableton"); }, unexpected},
        {"no User Library there", [&] { wine.writeLibraryCfg("C:\\users\\me\\Music"); },
         "User Library does not exist at " +
             wine.prefix.getChildFile("dosdevices/c:/users/me/Music/User Library").getFullPathName().toStdString()},
        {"no Value attribute",
         [&] {
             // The element is present here and just its attribute is missing, unlike the "no
             // ProjectPath" case, where the element itself is absent. Both have to end in the same
             // message.
             cfg.replaceWithText("<A><ContentLibrary><UserLibrary><LibraryProject><ProjectPath/></LibraryProject>"
                                 "</UserLibrary></ContentLibrary></A>");
         },
         unexpected},
    };
    // One LiveApp serves all the cases, so the expected messages also show that Library.cfg is
    // read anew on each call and not remembered from the first.
    const auto app = live();
    for (const CfgCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left. A folder in this place would make the write
        // below fail, and opening a leftover FIFO for writing would block for want of a reader.
        cfg.deleteRecursively();
        wine.writeLibraryCfg("C:\\users\\me\\Documents\\Ableton");
        c.arrange();
        EXPECT_EQ(errorOf([&] { app->getUserLibrary(); }), c.message);
        EXPECT_EQ(errorOf([&] { app->isSetupNeeded(); }), c.message);
        // The cause found in Library.cfg must come through as it is, not be replaced by the
        // general "Failed to install the Demo Project".
        EXPECT_EQ(errorOf([&] { app->installDemoProject(); }), c.message);
    }
}

TEST_F(LiveAppTest, LiveOlderThan10_1_13HasNoRemoteScriptsFolder)
{
    struct VersionCase {
        const char* version;
        bool accepted;
    };
    // Parts are compared as numbers from left to right, and a missing part does not satisfy the
    // minimum: "10.2" passes because 2 is above 1, while "10.1" is refused because nothing stands
    // against the 13.
    for (const VersionCase& c : std::vector<VersionCase>{
             {"10.1.13", true}, {"10.1.12", false}, {"10.2", true}, {"11", true}, {"9.7.7", false}, {"10.1", false}}) {
        SCOPED_TRACE(c.version);
        // The previous Live goes first, so that findRunning() cannot return the version of the
        // case before.
        wine.quit();
        wine.run(c.version, "Suite");
        // The list gathers alerts over the whole test; cleared here, it holds just what this
        // version causes.
        alerts.clear();
        const auto app = live();
        // Asked for exactly once before the alerts are compared, since this call is what raises
        // the alert and the list is expected to hold one entry.
        const juce::File scripts = app->getRemoteScriptsFolder();
        if (c.accepted) {
            EXPECT_EQ(scripts, libraryThroughDrive().getChildFile("Remote Scripts"));
            EXPECT_TRUE(alerts.empty());
        } else {
            EXPECT_EQ(scripts, juce::File());
            EXPECT_EQ(alerts, std::vector<juce::String>{
                                  "Your Ableton Live version is too old / Please update to Live 10.1.13 or higher"});
            // These calls come after the alert check, so it does not matter whether they add
            // alerts of their own.
            EXPECT_FALSE(app->isControlSurfaceInstalled());
            EXPECT_EQ(errorOf([&] { app->installControlSurface(); }), "Failed to install the Control Surface");
            // An empty folder must stop the installation before anything is created, which is
            // checked through the host path.
            EXPECT_FALSE(library().getChildFile("Remote Scripts").exists());
        }
    }
}

TEST_F(LiveAppTest, ControlSurfaceIsInstalledFromACompatibleVersion)
{
    const auto app = live();
    const juce::File version = library().getChildFile("Remote Scripts/Kestrava/version");
    // Nothing has been created yet: a missing folder means "not installed" and is no error.
    EXPECT_FALSE(app->isControlSurfaceInstalled());
    ASSERT_TRUE(version.getParentDirectory().createDirectory());
    struct InstalledCase {
        const char* text;
        bool installed;
    };
    // Measured against 2.2.3, the major number must be equal and the rest at least as high. So
    // 2.3.0 passes, 2.2.2 is too old and 3.0.0 is too new. A trailing newline is ignored; text
    // that is no version counts as not installed.
    for (const InstalledCase& c : std::vector<InstalledCase>{{"2.2.3", true},
                                                             {"2.3.0", true},
                                                             {"2.2.3\n", true},
                                                             {"2.2.2", false},
                                                             {"3.0.0", false},
                                                             {"", false},
                                                             {"two", false}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(version.replaceWithText(c.text, false, false, "\n"));
        EXPECT_EQ(app->isControlSurfaceInstalled(), c.installed);
    }
    // A huge version file is not read: not installed.
    ASSERT_TRUE(version.replaceWithText("2.2.3" + juce::String::repeatedString(" ", 100000)));
    // The text is 2.2.3 followed by 100,000 spaces, so its size and not its version is what makes
    // the answer false.
    EXPECT_FALSE(app->isControlSurfaceInstalled());

    // The bundled script must carry exactly the application's version.
    writeResource("Control Surface/version", "2.2.3\n");
    // The bundled file is held to a stricter rule than the installed one: "2.2.3\n" was accepted
    // in the table above but is refused here.
    EXPECT_EQ(errorOf([&] { app->installControlSurface(); }),
              "The bundled Control Surface is not compatible with this application");
    // Compares the first five characters because the file still ends in the padding written above.
    EXPECT_EQ(version.loadFileAsString().substring(0, 5), "2.2.3");
    writeResource("Control Surface/version", "2.2.3");
    ASSERT_EQ(errorOf([&] { app->installControlSurface(); }), "no error");
    // The padded file gave false a moment ago, so true shows that the installation replaced it.
    EXPECT_TRUE(app->isControlSurfaceInstalled());
    EXPECT_EQ(library().getChildFile("Remote Scripts/Kestrava/lib/helpers.py").loadFileAsString(), "helpers");
}

// An earlier installation (or the bundle) may hold links to files and
// folders outside the prefix and the home folder. A new installation neither
// carries them over nor writes through them; the user's own files stay.
TEST_F(LiveAppTest, LinksInAnEarlierInstallAreNeitherCarriedOverNorWrittenThrough)
{
    // Three links are planted in the old installation and one in the bundle; after one
    // installation, both the installed folder and the link targets are examined.
    const auto app = live();
    const juce::File installed = library().getChildFile("Remote Scripts/Kestrava");
    const juce::File outside("/tmp/lumaweave-outside-" + juce::Uuid().toString());
    ASSERT_TRUE(outside.getChildFile("folder").createDirectory());
    ASSERT_TRUE(installed.createDirectory());
    // An ordinary file that the bundle does not have. It is the counterpart to the links: it must
    // survive, while notes.txt, also unknown to the bundle, must go because it is a link.
    ASSERT_TRUE(installed.getChildFile("mine.txt").replaceWithText("mine"));
    const struct {
        juce::File in;
        const char* name;
        const char* pointsTo; // inside `outside`
    } links[] = {
        {installed, "__init__.py", "surface.py"}, // a name the bundle has a file of
        {installed, "lib", "folder"},             // a name the bundle has a folder of
        {installed, "notes.txt", "notes.txt"},    // a name the bundle lacks
        {resources.getChildFile("Control Surface"), "shared.py", "shared.py"},
    };
    for (const auto& link : links) {
        const juce::File pointed = outside.getChildFile(link.pointsTo);
        // "folder" exists already and stays empty; the file targets are created here with a known
        // text, so any write through a link would show as a change.
        if (!pointed.isDirectory()) {
            ASSERT_TRUE(pointed.replaceWithText("outside"));
        }
        ASSERT_EQ(symlink(pointed.getFullPathName().toRawUTF8(),
                          link.in.getChildFile(link.name).getFullPathName().toRawUTF8()),
                  0);
    }

    ASSERT_EQ(errorOf([&] { app->installControlSurface(); }), "no error");
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        // Asks about the entry itself. Reading its contents would follow a link and could not tell
        // a link from a copy.
        EXPECT_FALSE(installed.getChildFile(link.name).isSymbolicLink());
        if (!outside.getChildFile(link.pointsTo).isDirectory()) {
            EXPECT_EQ(outside.getChildFile(link.pointsTo).loadFileAsString(), "outside");
        }
    }
    // If the copy had followed the "lib" link, helpers.py would now lie in this folder.
    EXPECT_EQ(outside.getChildFile("folder").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(installed.getChildFile("__init__.py").loadFileAsString(), "surface");
    EXPECT_EQ(installed.getChildFile("lib/helpers.py").loadFileAsString(), "helpers");
    // exists() follows links and the targets are still there, so a link left in place or carried
    // over from the bundle would be noticed in both of these checks.
    EXPECT_FALSE(installed.getChildFile("notes.txt").exists());
    EXPECT_FALSE(installed.getChildFile("shared.py").exists());
    EXPECT_EQ(installed.getChildFile("mine.txt").loadFileAsString(), "mine");
    // Lies directly in /tmp and not under the fixture's root, so the test removes it itself.
    outside.deleteRecursively();
}

TEST_F(LiveAppTest, PluginsAreInstalledWhenTheVersionNumbersMatch)
{
    const auto app = live();
    const juce::File installed = library().getChildFile("Lumaweave Plugins 1.0");
    // The answer stays false through three stages: no folder, a folder without .version, and a
    // .version that is itself a folder.
    EXPECT_FALSE(app->arePluginsInstalled());
    ASSERT_TRUE(installed.createDirectory());
    EXPECT_FALSE(app->arePluginsInstalled());
    ASSERT_TRUE(installed.getChildFile(".version").createDirectory());
    EXPECT_FALSE(app->arePluginsInstalled()) << "a folder named .version is no version file";
    // The folder has to go before a file of the same name can be written in the loop.
    installed.getChildFile(".version").deleteRecursively();
    struct NumberCase {
        const char* text;
        bool installed;
    };
    // Just the number at the start counts, after any spaces: " 3 beta" reads as 3 and matches the
    // bundle, while "x3" does not begin with a number and fails.
    for (const NumberCase& c : std::vector<NumberCase>{{"3", true}, {"3\n", true}, {" 3 beta", true}, {"4", false},
                                                       {"", false}, {"x3", false}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(installed.getChildFile(".version").replaceWithText(c.text, false, false, "\n"));
        EXPECT_EQ(app->arePluginsInstalled(), c.installed);
    }

    // Reinstalling keeps what the user put there, replaces what is bundled.
    ASSERT_TRUE(installed.getChildFile("My Preset.adv").replaceWithText("mine"));
    // Holds other text than the bundled "device", so the check after the installation can tell
    // replaced from kept.
    ASSERT_TRUE(installed.getChildFile("Device.amxd").replaceWithText("old device"));
    ASSERT_EQ(errorOf([&] { app->installPlugins(); }), "no error");
    // The loop ended with "x3" in .version, so this turns true just because the installation wrote
    // the bundled file over it.
    EXPECT_TRUE(app->arePluginsInstalled());
    EXPECT_EQ(installed.getChildFile("My Preset.adv").loadFileAsString(), "mine");
    EXPECT_EQ(installed.getChildFile("Device.amxd").loadFileAsString(), "device");

    resources.getChildFile("Plugins/.version").deleteFile();
    // Without a bundled number there is nothing to compare with, so the question ends in an error
    // and not in false. isSetupNeeded() passes the same error on.
    EXPECT_EQ(errorOf([&] { app->arePluginsInstalled(); }), "The bundled Plugins do not have a version file");
    EXPECT_EQ(errorOf([&] { app->isSetupNeeded(); }), "The bundled Plugins do not have a version file");
    resources.getChildFile("Plugins").deleteRecursively();
    resources.getChildFile("Plugins").createDirectory();
    // An empty folder and, below, a missing one give the same message; in both cases there is
    // nothing to copy.
    EXPECT_EQ(errorOf([&] { app->installPlugins(); }), "The bundled Plugins directory is empty");
    resources.getChildFile("Plugins").deleteRecursively();
    EXPECT_EQ(errorOf([&] { app->installPlugins(); }), "The bundled Plugins directory is empty");
}

TEST_F(LiveAppTest, DemoProjectIsInstalledOnceItsFolderExists)
{
    const auto app = live();
    EXPECT_FALSE(app->isDemoProjectInstalled());
    ASSERT_EQ(errorOf([&] { app->installDemoProject(); }), "no error");
    EXPECT_TRUE(app->isDemoProjectInstalled());
    EXPECT_TRUE(library().getChildFile("Lumaweave 1.0 Demo Project/Demo Set Live 11.als").existsAsFile());
    resources.getChildFile("Demo Project").deleteRecursively();
    // The earlier copy is removed as well, so that the last check can show that a failed
    // installation does not leave an empty folder, which would count as installed.
    library().getChildFile("Lumaweave 1.0 Demo Project").deleteRecursively();
    EXPECT_EQ(errorOf([&] { app->installDemoProject(); }), "Failed to install the Demo Project");
    EXPECT_FALSE(library().getChildFile("Lumaweave 1.0 Demo Project").exists());
}

TEST_F(LiveAppTest, ControlSurfaceSelectionIsFoundInPreferencesCfg)
{
    const auto app = live();
    const juce::File cfg = wine.preferencesFolder().getChildFile("Preferences.cfg");
    // A missing Preferences.cfg means "not selected", whereas a missing Library.cfg is an error.
    EXPECT_FALSE(app->isControlSurfaceSelected()) << "missing file";
    wine.writePreferencesCfg(false);
    EXPECT_FALSE(app->isControlSurfaceSelected());
    wine.writePreferencesCfg(true);
    EXPECT_TRUE(app->isControlSurfaceSelected());

    // Built with a count because a string literal would end at its first zero byte. Two zeros,
    // then each of the 8 letters followed by a zero, make 2 + 16 = 18 bytes.
    std::string sequence(2, '\0');
    for (const char c : std::string("Kestrava"))
        sequence += std::string(1, c) + std::string(1, '\0');
    ASSERT_TRUE(cfg.replaceWithData(sequence.data(), sequence.size()));
    EXPECT_TRUE(app->isControlSurfaceSelected()) << "the whole file is the sequence";
    // The match starts at the odd offset 3 and ends on the last of 21 bytes, so a search that
    // moves in steps of two or stops one position early would miss it.
    const std::string atEnd = "\x01\x02\x03" + sequence;
    ASSERT_TRUE(cfg.replaceWithData(atEnd.data(), atEnd.size()));
    EXPECT_TRUE(app->isControlSurfaceSelected()) << "at the very end";
    // Starts one byte in and so lacks the first zero. With 17 bytes the file is shorter than the
    // sequence, and the search has to say no.
    ASSERT_TRUE(cfg.replaceWithData(sequence.data() + 1, 17));
    EXPECT_FALSE(app->isControlSurfaceSelected()) << "17 bytes";
}

TEST_F(LiveAppTest, SetupIsNeededUntilEverythingIsInPlace)
{
    const auto app = live();
    // Four conditions are met one after another, and the answer may change just at the last. An
    // installation that throws ends the test here, as errorOf() is not used.
    EXPECT_TRUE(app->isSetupNeeded());
    app->installPlugins();
    EXPECT_TRUE(app->isSetupNeeded());
    app->installDemoProject();
    EXPECT_TRUE(app->isSetupNeeded());
    app->installControlSurface();
    EXPECT_TRUE(app->isSetupNeeded());
    wine.writePreferencesCfg(true);
    EXPECT_FALSE(app->isSetupNeeded());
}

TEST_F(LiveAppTest, OldScriptsAreRemovedWithoutFollowingLinks)
{
    const auto app = live();
    const juce::File userScripts = library().getChildFile("Remote Scripts");
    // The link made below points to the folder around this file. If the removal followed the link,
    // the file would be lost.
    const juce::File keep = wine.root.getChildFile("elsewhere/keep.txt");
    ASSERT_TRUE(keep.getParentDirectory().createDirectory());
    ASSERT_TRUE(keep.replaceWithText("keep"));
    ASSERT_TRUE(userScripts.getChildFile("Lumaweave/sub/a.py").create());
    // "Other" here and "Push2" in Live's folder are neighbours that must survive, so a removal
    // that clears too much is noticed.
    ASSERT_TRUE(userScripts.getChildFile("Other/b.py").create());
    ASSERT_TRUE(wine.appRemoteScripts().getChildFile("Lumaweave/c.py").create());
    ASSERT_TRUE(wine.appRemoteScripts().getChildFile("Push2/d.py").create());
    ASSERT_TRUE(wine.appRemoteScripts().createDirectory());
    // The old surface in Live's folder is a link to the user's own folder.
    ASSERT_EQ(symlink(keep.getParentDirectory().getFullPathName().toRawUTF8(),
                      wine.appRemoteScripts().getChildFile("Kestrava").getFullPathName().toRawUTF8()),
              0);

    app->removeOldUserLibraryScript();
    app->removeOldAppScript();
    app->removeOldAppSurfaceScript();
    // The second call finds nothing left to remove and must pass without an exception.
    app->removeOldAppSurfaceScript();

    EXPECT_FALSE(userScripts.getChildFile("Lumaweave").exists());
    EXPECT_TRUE(userScripts.getChildFile("Other/b.py").exists());
    EXPECT_FALSE(wine.appRemoteScripts().getChildFile("Lumaweave").exists());
    // Looks for the link itself: exists() would also be false for a link whose target had been
    // deleted, and would hide that mistake.
    EXPECT_FALSE(wine.appRemoteScripts().getChildFile("Kestrava").isSymbolicLink());
    EXPECT_TRUE(wine.appRemoteScripts().getChildFile("Push2/d.py").exists());
    EXPECT_EQ(keep.loadFileAsString(), "keep");

    wine.preferencesFolder().getChildFile("Library.cfg").deleteFile();
    // The User Library is found through Library.cfg, so this removal cannot work without it.
    // Live's own folder does not depend on that file, and the next call still succeeds.
    EXPECT_NE(errorOf([&] { app->removeOldUserLibraryScript(); }), "no error");
    EXPECT_EQ(errorOf([&] { app->removeOldAppScript(); }), "no error");
}

TEST_F(LiveAppTest, InstallingNeverLeavesAHalfCopyOrWritesOutsideThePrefix)
{
    const auto app = live();
    const juce::File plugins = library().getChildFile("Lumaweave Plugins 1.0");
    ASSERT_TRUE(plugins.createDirectory());
    // Differs from the bundled 3, so a version file copied before the failure would show.
    ASSERT_TRUE(plugins.getChildFile(".version").replaceWithText("2"));
    // The user has a folder where a bundled file goes: the copy fails half-way.
    ASSERT_TRUE(plugins.getChildFile("Device.amxd/inside.txt").create());
    // A second bundled file that could be copied without trouble. It must not appear either: the
    // installation takes effect as a whole or not at all.
    writeResource("Plugins/a first.amxd", "first");
    EXPECT_EQ(errorOf([&] { app->installPlugins(); }), "Failed to install the Plugins");
    EXPECT_EQ(plugins.getChildFile(".version").loadFileAsString(), "2");
    EXPECT_TRUE(plugins.getChildFile("Device.amxd/inside.txt").existsAsFile());
    EXPECT_FALSE(plugins.getChildFile("a first.amxd").exists());
    // The one entry is the plugins folder itself; a working copy left beside it would make two.
    EXPECT_EQ(library().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
        << "no temporary folder is left";

    // A source that is a file, not a folder: nothing is written.
    resources.getChildFile("Demo Project").deleteRecursively();
    ASSERT_TRUE(resources.getChildFile("Demo Project").replaceWithText("not a folder"));
    EXPECT_EQ(errorOf([&] { app->installDemoProject(); }), "Failed to install the Demo Project");
    EXPECT_FALSE(library().getChildFile("Lumaweave 1.0 Demo Project").exists());

    // A User Library reached through drive z: outside the prefix and the home
    // folder is read, but never written.
    const juce::File outside("/tmp/lumaweave-outside-" + juce::Uuid().toString());
    ASSERT_TRUE(outside.getChildFile("User Library").createDirectory());
    // Writes the host path in Windows form, so that /tmp/x becomes Z:\tmp\x.
    wine.writeLibraryCfg(("Z:" + outside.getFullPathName().replace("/", "\\")).toStdString());
    EXPECT_EQ(app->getUserLibrary().getFullPathName(),
              wine.prefix.getFullPathName() + "/dosdevices/z:" + outside.getFullPathName() + "/User Library");
    EXPECT_EQ(errorOf([&] { app->installPlugins(); }), "Failed to install the Plugins");
    ASSERT_TRUE(outside.getChildFile("User Library/Remote Scripts/Lumaweave").createDirectory());
    // Unlike the installation, the removal does not report an error for a library it may not write
    // to; it leaves the folder alone.
    app->removeOldUserLibraryScript();
    EXPECT_TRUE(outside.getChildFile("User Library/Remote Scripts/Lumaweave").isDirectory());
    // Just "Remote Scripts", created by the test, is there: no plugins folder and no temporary
    // one.
    EXPECT_EQ(outside.getChildFile("User Library").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    // A Remote Scripts folder that links out of the prefix is not written through.
    wine.writeLibraryCfg("C:\\users\\me\\Documents\\Ableton");
    // The name is still free, because no step so far has created Remote Scripts in the library on
    // drive c:.
    ASSERT_EQ(symlink(outside.getFullPathName().toRawUTF8(),
                      library().getChildFile("Remote Scripts").getFullPathName().toRawUTF8()),
              0);
    EXPECT_EQ(errorOf([&] { app->installControlSurface(); }), "Failed to install the Control Surface");
    EXPECT_FALSE(outside.getChildFile("Kestrava").exists());
    outside.deleteRecursively();
}
