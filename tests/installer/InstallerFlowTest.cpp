// The setup assistant's pages under Xvfb with a fake Live under Wine: the
// first contact with a running Live, and a whole first installation walked
// page by page, each page checked on a screenshot for its main elements.
#include "installer/InstallerPages.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/XwdScreenshot.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace installer_testing;
using kestrava::lumaweave::Installer;
using testing_support::Rgb8;
using testing_support::XwdScreenshot;
using testing_support::near;
namespace pages = kestrava::lumaweave;

namespace {

// A real process of this user: `program` run with `argv0` shown as its name
// and `arguments` after it, in the environment of a user "me" of the prefix.
class ChildProcess {
public:
    ChildProcess(const char* program, const std::string& argv0, std::vector<std::string> arguments,
                 const juce::File& prefix)
    {
        pid = fork();
        if (pid == 0) {
            setenv("WINEPREFIX", prefix.getFullPathName().toRawUTF8(), 1);
            setenv("USER", "me", 1);
            std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(program, argv.data());
            _exit(127);
        }
    }
    ~ChildProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

const Rgb8 background{236, 236, 236};
const Rgb8 white{255, 255, 255};
const Rgb8 logoTeal{0x1E, 0x8C, 0x8C};
const Rgb8 logoInside{0xF0, 0xF0, 0xF0};
const Rgb8 iconOrange{0xE0, 0x70, 0x20};
const Rgb8 videoPurple{0x80, 0x40, 0xC0};

class InstallerFlowTest : public InstallerTest {
protected:
    juce::Point<int> onPage(int x, int y) { return installer->getMainComponent().getScreenPosition() + juce::Point<int>(x, y); }

    // Screenshots until every point shows its colour; empty when they did.
    std::string screenShows(std::initializer_list<std::pair<juce::Point<int>, Rgb8>> points, int tolerance = 12)
    {
        std::vector<testing_support::ScreenPoint> expected;
        for (const auto& [p, colour] : points) {
            const auto s = onPage(p.x, p.y);
            expected.push_back({s.x, s.y, colour});
        }
        return testing_support::waitForScreen(expected, tolerance, 40, [] { pump(100); });
    }
    // Pixels inside a rectangle of the page for which `is` holds, on `shot`
    // or on a new screenshot.
    int countPixels(juce::Rectangle<int> area, const std::function<bool(Rgb8)>& is,
                    std::optional<XwdScreenshot> shot = std::nullopt)
    {
        if (!shot) {
            pump(100);
            shot = XwdScreenshot::captureRoot();
        }
        if (!shot)
            return -1;
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x) {
                const auto s = onPage(x, y);
                count += is(shot->pixel(s.x, s.y)) ? 1 : 0;
            }
        return count;
    }
    // Dark pixels of text.
    int textPixels(juce::Rectangle<int> area, std::optional<XwdScreenshot> shot = std::nullopt)
    {
        return countPixels(area, [](Rgb8 c) { return c.r < 160; }, std::move(shot));
    }
    // An action page, which moves on after 3141 ms: screenshots until one
    // shows its line of text, the background where the logo would be, and
    // its progress bar (150 x 8, centred in the lower half) blue between its
    // two colours all along its middle row.
    void expectActionPage()
    {
        int text = 0, bar = 0, clear = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            pump(50);
            const auto shot = XwdScreenshot::captureRoot();
            ASSERT_TRUE(shot);
            text = textPixels({44, 92, 488, 104}, shot);
            bar = countPixels({216, 288, 144, 1}, [](Rgb8 c) { return c.b > 235 && c.r < 195 && c.r > 30; }, shot);
            clear = countPixels({200, 40, 1, 1}, [](Rgb8 c) { return near(c, background, 12); }, shot);
            if (text > 50 && bar == 144 && clear == 1)
                return;
        }
        ADD_FAILURE() << "text pixels " << text << ", bar pixels " << bar << ", background " << clear;
    }
    bool waitForPage(int page, double seconds = 6.0)
    {
        return pumpUntil([&] { return currentPage() == page; }, seconds);
    }
    // Clicks until `done` holds: under load the server may drop a synthetic
    // click that lands while the window is still being repainted.
    bool clickOnPageUntil(int x, int y, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto s = onPage(x, y);
            if (!x11_test::click(s.x, s.y))
                return false;
            if (pumpUntil(done, 2.0))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(InstallerFlowTest, FirstRunningLiveIsReportedOnceAndOpensTheAssistantOnlyWhenSomethingIsMissing)
{
    struct ContactCase {
        const char* name;
        std::function<void(InstallerFlowTest&)> arrange;
        bool opens;
        std::vector<juce::String> alerts;
    };
    const std::vector<ContactCase> cases{
        {"everything installed", [](InstallerFlowTest& t) { t.installEverything(); }, false, {}},
        {"control surface not selected",
         [](InstallerFlowTest& t) {
             t.installEverything();
             t.wine.writePreferencesCfg(false);
         },
         true, {}},
        {"no Library.cfg",
         [](InstallerFlowTest& t) { t.wine.preferencesFolder().getChildFile("Library.cfg").deleteFile(); }, false,
         {"Installation failed... / Please restart Lumaweave and Ableton Live and try again. If the problem "
          "persists, please get in touch.\n\nLibrary file does not exist at " +
          juce::String()}},
    };
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(c.name);
        wine.quit();
        host.found.clear();
        alerts.clear();
        makeInstaller();
        pump(1300);
        EXPECT_TRUE(host.found.empty()) << "no Live yet";

        wine.run("11.3.4", "Suite");
        wine.userLibrary().getChildFile("Remote Scripts/Lumaweave").createDirectory();
        wine.appRemoteScripts().getChildFile("Kestrava").createDirectory();
        c.arrange(*this);
        ASSERT_TRUE(pumpUntil([&] { return !host.found.empty(); }, 3.0));
        EXPECT_EQ(host.found, std::vector<std::string>{"11.3.4 Suite"});
        EXPECT_EQ(installer->isVisible(), c.opens);
        if (c.alerts.empty()) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_FALSE(wine.appRemoteScripts().getChildFile("Kestrava").exists());
            EXPECT_FALSE(wine.userLibrary().getChildFile("Remote Scripts/Lumaweave").exists());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_TRUE(alerts[0].startsWith(c.alerts[0])) << alerts[0];
            // The first failure ends the step; the menu's run-setup still opens it.
            EXPECT_TRUE(wine.appRemoteScripts().getChildFile("Kestrava").exists());
            installer->showPage(0);
            EXPECT_TRUE(installer->isVisible());
        }

        // Live restarted later is not reported again.
        wine.quit();
        pump(1200);
        wine.run("11.3.4", "Suite");
        pump(1200);
        EXPECT_EQ(host.found.size(), 1u);
    }
}

TEST_F(InstallerFlowTest, AFreshInstallationWalksThroughEveryPage)
{
    makeInstaller();
    installer->showPage(0);

    // Welcome: logo, title fading in, text, the "Continue" button.
    EXPECT_EQ(screenShows({{{5, 5}, background}, {{288, 120}, logoInside}, {{200, 40}, logoTeal}, {{250, 375}, white}}),
              "");
    pump(2300);
    EXPECT_GT(textPixels({72, 220, 432, 64}), 50) << "title";
    EXPECT_GT(textPixels({72, 284, 432, 64}), 20) << "text";

    // No Live running: the launch page waits for one.
    ASSERT_TRUE(clickOnPageUntil(288, 380, [&] { return currentPage() == pages::launchPage; }));
    EXPECT_EQ(screenShows({{{288, 120}, background}, {{200, 40}, background}}), "");
    EXPECT_GT(textPixels({44, 180, 488, 72}), 50);
    pump(1500);
    EXPECT_EQ(currentPage(), pages::launchPage);

    // Live starts: the control surface is installed at once. The first
    // contact finds the assistant open and leaves it on its page.
    wine.run("11.3.4", "Suite");
    ASSERT_TRUE(waitForPage(pages::installControlSurfacePage, 3.0));
    expectActionPage();
    ASSERT_TRUE(pumpUntil([&] { return !host.found.empty(); }, 2.0));
    EXPECT_EQ(currentPage(), pages::installControlSurfacePage);
    EXPECT_EQ(wine.userLibrary().getChildFile("Remote Scripts/Kestrava/version").loadFileAsString(), "2.2.3");
    EXPECT_TRUE(Installer::controlSurfaceWasInstalled);

    // Then Live must restart: the page waits for Live to quit and come back.
    ASSERT_TRUE(waitForPage(pages::restartPage, 5.0));
    EXPECT_GT(textPixels({44, 180, 488, 72}), 50);
    pump(1500);
    EXPECT_EQ(currentPage(), pages::restartPage);
    wine.quit();
    pump(1500);
    EXPECT_EQ(currentPage(), pages::restartPage);
    wine.run("11.3.4", "Suite");

    // The control surface is not selected yet: the looping video and the text.
    ASSERT_TRUE(waitForPage(pages::connectPage, 3.0));
    EXPECT_EQ(screenShows({{{60, 300}, videoPurple}}, 30), "");
    EXPECT_GT(textPixels({20, 20, 536, 39}), 20);
    pump(3500);
    EXPECT_EQ(screenShows({{{60, 300}, videoPurple}}, 30), "") << "the video loops";
    EXPECT_EQ(currentPage(), pages::connectPage);

    // The surface talks to the application: devices, then the demo project.
    host.alive = true;
    ASSERT_TRUE(waitForPage(pages::installPluginsPage, 3.0));
    expectActionPage();
    EXPECT_TRUE(wine.userLibrary().getChildFile("Lumaweave Plugins 1.0/.version").existsAsFile());
    ASSERT_TRUE(waitForPage(pages::installDemoProjectPage, 5.0));
    expectActionPage();
    EXPECT_TRUE(wine.userLibrary().getChildFile("Lumaweave 1.0 Demo Project").isDirectory());
    // Only what the folders carry for Live: no notes of our sources.
    EXPECT_EQ(wine.userLibrary().findChildFiles(juce::File::findFiles, true, "README.txt").size(), 0);

    // The question: the project icon and the two buttons.
    ASSERT_TRUE(waitForPage(pages::demoProjectPage, 5.0));
    const auto yesButton = installer->getMainComponent().getChildComponent(0)->getChildComponent(2)->getBounds();
    const auto noButton = installer->getMainComponent().getChildComponent(0)->getChildComponent(3)->getBounds();
    EXPECT_EQ(screenShows({{{200, 40}, iconOrange},
                           {yesButton.getTopLeft() + juce::Point<int>(6, 11), white},
                           {noButton.getTopLeft() + juce::Point<int>(6, 11), white},
                           {{288, yesButton.getCentreY()}, background}}),
              "");
    EXPECT_GT(textPixels({72, 220, 432, 64}), 50) << "title";
    // "Yes": the demo project is opened, then Done.
    ASSERT_TRUE(clickOnPageUntil(yesButton.getCentreX(), yesButton.getCentreY(),
                                 [&] { return currentPage() == pages::openDemoProjectPage; }));
    EXPECT_EQ(host.demoProjectOpened, 1);
    expectActionPage();
    ASSERT_TRUE(waitForPage(pages::donePage, 5.0));
    EXPECT_EQ(screenShows({{{200, 40}, logoTeal}, {{250, 375}, white}}), "");
    EXPECT_GT(textPixels({72, 220, 432, 64}), 50);
    EXPECT_TRUE(alerts.empty());

    ASSERT_TRUE(clickOnPageUntil(250, 375, [&] { return !installer->isVisible(); }));
    EXPECT_EQ(currentPage(), -1);

    // Again from the menu with everything in place: Welcome, then straight to
    // the restart page (the surface was installed in this run).
    wine.writePreferencesCfg(true);
    installer->showPage(0);
    installer->getMainComponent().next();
    EXPECT_EQ(currentPage(), pages::restartPage);
}

TEST_F(InstallerFlowTest, ErrorsOfAPageAreShownAndHideTheWindow)
{
    wine.run("11.3.4", "Suite");
    installEverything();
    wine.writePreferencesCfg(false);
    resources.getChildFile("Plugins/.version").deleteFile();
    makeInstaller();
    installer->showPage(0);
    pump(100);
    // The control surface is in place, so the search reaches the devices page,
    // whose check fails: the alert, the window hidden, the search goes on.
    installer->getMainComponent().next();
    EXPECT_EQ(currentPage(), pages::connectPage);
    installer->getMainComponent().next();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].endsWith("\n\nThe bundled Plugins do not have a version file")) << alerts[0];
    EXPECT_FALSE(installer->isVisible());
    EXPECT_EQ(currentPage(), pages::demoProjectPage);
}

// Against the real process table: processes that only name Live's files are
// never taken for Live, and do not keep the real Live started after them
// from being found.
TEST_F(InstallerFlowTest, ADecoyIsNeverTakenForLiveAndTheRealLiveAfterItIsFound)
{
    wine.run("11.3.4", "Suite", 1); // Live's program file in the prefix
    wine.quit(1);
    kestrava::foundation::LiveApp::setProcessRoot({});
    const auto installerLog = wine.root.getChildFile("Ableton Live 11 Suite Installer.exe");
    ASSERT_TRUE(installerLog.replaceWithText("installing\n"));
    const auto namedLikeLive = wine.root.getChildFile("Ableton Live 11 Suite.exe");
    ASSERT_TRUE(namedLikeLive.replaceWithText("not a program\n"));
    const std::string windowsProgram =
        "C:\\ProgramData\\Ableton\\Live 11 Suite\\Program\\Ableton Live 11 Suite.exe";
    const std::string program = wine.prefix.getFullPathName().toStdString() +
                                "/drive_c/ProgramData/Ableton/Live 11 Suite/Program/Ableton Live 11 Suite.exe";
    ChildProcess tail("tail", "tail", {"-f", installerLog.getFullPathName().toStdString()}, wine.prefix);
    ChildProcess reader("tail", "tail", {"-f", program}, wine.prefix);
    ChildProcess impostor("sleep", namedLikeLive.getFullPathName().toStdString(), {"60"}, wine.prefix);

    makeInstaller();
    pump(2500);
    EXPECT_TRUE(host.found.empty());
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(installer->isVisible());

    // Live as Wine shows it: its Windows path in place of the program's name.
    ChildProcess live("sleep", windowsProgram, {"60"}, wine.prefix);
    ASSERT_TRUE(pumpUntil([&] { return !host.found.empty(); }, 4.0));
    EXPECT_EQ(host.found, std::vector<std::string>{"11.3.4 Suite"});
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    // Nothing is installed yet: the assistant opens.
    EXPECT_TRUE(installer->isVisible());
}
