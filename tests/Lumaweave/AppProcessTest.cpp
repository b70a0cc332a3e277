// The built application as a user starts it, under Xvfb, watched only from
// outside: Live's control surface is played over UDP and the picture is read
// from the X screen.
#include "tests/Lumaweave/LiveSetPeer.h"
#include "tests/support/X11TestTools.h"
#include "tests/support/XwdScreenshot.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using app_test::LiveSetPeer;
using testing_support::Rgb8;
using testing_support::XwdScreenshot;

namespace {

// The application in a child process with a home folder of its own, so it
// starts with the settings of a fresh machine.
class RunningApplication {
public:
    explicit RunningApplication(const juce::File& home, bool withDisplay = true)
    {
        pid = fork();
        if (pid == 0) {
            setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
            unsetenv("XDG_CONFIG_HOME");
            if (!withDisplay)
                unsetenv("DISPLAY");
            execl(LUMAWEAVE_APP, LUMAWEAVE_APP, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningApplication()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool running()
    {
        if (pid <= 0 || exited)
            return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0)
            return true;
        exited = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    void signal(int number) { kill(pid, number); }
    // The exit code once it ended by itself; -1 for a signal.
    int getExitCode() const { return exitCode; }

private:
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
};

void sleepFor(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const Rgb8 orange{LiveSetPeer::orange[0], LiveSetPeer::orange[1], LiveSetPeer::orange[2]};

// The window (1280 x 720, centred) covers the middle of the 1280 x 1024 screen.
std::string screenShowsTheMaster()
{
    return testing_support::waitForScreen({{640, 512, orange}, {100, 300, orange}, {1180, 700, orange}}, 12, 100,
                                          [] { sleepFor(100); });
}

TEST(AppProcessTest, TheApplicationShowsTheMasterPictureOfTheSetLiveSends)
{
    const auto home = juce::File::createTempFile("home");
    LiveSetPeer peer{[] { sleepFor(20); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(false, 30.0)) << "no registration from the application";
    ASSERT_TRUE(app.running());

    EXPECT_EQ(screenShowsTheMaster(), "");
    EXPECT_TRUE(app.running());
    home.deleteRecursively();
}

// A movie clip Live plays is shown by the built application and moves on:
// the movie is red for its first second and blue for its second and loops,
// so the window's middle must show both, again and again. The transport
// started with the application, so the clip is far past the movie's end.
TEST(AppProcessTest, AMovieClipLivePlaysIsShownAndMovesOn)
{
    x11_test::tolerateXErrors();
    juce::ChildProcess windowManager;
    ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
    const auto home = juce::File::createTempFile("home");
    ASSERT_TRUE(home.createDirectory());
    const auto movie = home.getChildFile("red-then-blue.mov").getFullPathName().toStdString();
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=320x180:r=25:d=2 -vf "
                           "\"geq=r='255*lt(T,1)':g=0:b='255*gte(T,1)'\" -c:v libx264 -pix_fmt yuv420p " +
                           movie)
                              .c_str()),
              0);
    for (int i = 0; i < 200 && !x11_test::windowManagerRunning(); ++i)
        sleepFor(50);
    ASSERT_TRUE(x11_test::windowManagerRunning()) << "openbox did not start";
    LiveSetPeer peer{[] { sleepFor(20); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(true, 30.0)) << "no registration from the application";
    peer.playMovieClip(movie, 2.0f);

    const Rgb8 red{255, 0, 0}, blue{0, 0, 255};
    // Live's surface says its version every second; without it the set stands still.
    const auto idle = [&] {
        peer.surfaceSays({testing_support::OscArg::string("version"), testing_support::OscArg::string("2.2.3")});
        sleepFor(100);
    };
    // Chroma subsampling and scaling blur the colours a little.
    EXPECT_EQ(testing_support::waitForScreen({{640, 512, red}}, 40, 30, idle), "");
    EXPECT_EQ(testing_support::waitForScreen({{640, 512, blue}}, 40, 30, idle), "");
    EXPECT_EQ(testing_support::waitForScreen({{640, 512, red}}, 40, 30, idle), "");
    EXPECT_TRUE(app.running());
    windowManager.kill();
    home.deleteRecursively();
}

// Ctrl+C: the core ends, tells Live's surface, and the process exits cleanly.
void expectCtrlCQuits(RunningApplication& app, LiveSetPeer& peer)
{
    const auto shutdowns = peer.count("/kestrava/shutdown");
    app.signal(SIGINT);
    EXPECT_TRUE(peer.waitUntil([&] { return !app.running(); }, 10.0));
    EXPECT_EQ(app.getExitCode(), 0);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.count("/kestrava/shutdown") > shutdowns; }, 2.0));
}

// Ctrl+C in the terminal quits as the menu's Quit does, without a question:
// the core ends, tells Live's surface, and the process exits cleanly.
TEST(AppProcessTest, CtrlCInTheTerminalQuits)
{
    const auto home = juce::File::createTempFile("home");
    LiveSetPeer peer{[] { sleepFor(20); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(true, 30.0)) << "no registration from the application";
    ASSERT_EQ(screenShowsTheMaster(), "");

    expectCtrlCQuits(app, peer);
    home.deleteRecursively();
}

// A shader loop of 100,000 iterations a pixel, whose first frame drawn whole
// held the frame loop for minutes (no registration, Ctrl+C not served): it is
// switched off (magenta) before it is drawn whole, the link goes on
// registering, and Ctrl+C quits at once.
TEST(AppProcessTest, ARunawayIsfShaderIsSwitchedOffAndCtrlCStillQuits)
{
    const auto home = juce::File::createTempFile("home");
    // Beside the home folder: a home that exists is a machine that ran before.
    const auto shader = juce::File::createTempFile("runaway.fs");
    ASSERT_TRUE(shader.replaceWithText(R"isf(/*{"INPUTS": [{"NAME": "iterations", "TYPE": "long", "DEFAULT": 100000}]}*/
void main() {
  float v = gl_FragCoord.x * 0.001;
  for (int i = 0; i < iterations; ++i)
    v = fract(v * 1.37 + sin(float(i) * 0.01 + v));
  gl_FragColor = vec4(0.0, 0.5, v * 0.001, 1.0);
}
)isf"));
    LiveSetPeer peer{[] { sleepFor(20); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(false, 30.0)) << "no registration from the application";
    ASSERT_EQ(screenShowsTheMaster(), "");

    peer.addIsfToMaster(shader.getFullPathName().toStdString());
    const auto registered = peer.count("/kestrava/register");
    const Rgb8 magenta{255, 0, 255};
    // Away from the middle, where the pointer is: the error line opens the
    // control panel there.
    EXPECT_EQ(testing_support::waitForScreen({{100, 300, magenta}, {1180, 200, magenta}, {100, 800, magenta}}, 12,
                                             200, [] { sleepFor(100); }),
              "");
    // Once a second while frames are drawn.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.count("/kestrava/register") >= registered + 2; }, 6.0));
    EXPECT_TRUE(app.running());

    expectCtrlCQuits(app, peer);
    home.deleteRecursively();
    shader.deleteFile();
}

TEST(AppProcessTest, WithoutADisplayItKeepsRunningWithoutOutput)
{
    const auto home = juce::File::createTempFile("home");
    RunningApplication app(home, false);
    // Long enough for start-up to reach the window.
    sleepFor(2500);
    EXPECT_TRUE(app.running());
    home.deleteRecursively();
}

TEST(AppProcessTest, CtrlQWhileLivePlaysAsksBeforeQuitting)
{
    const auto home = juce::File::createTempFile("home");
    LiveSetPeer peer{[] { sleepFor(20); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(true, 30.0)) << "no registration from the application";
    ASSERT_EQ(screenShowsTheMaster(), "");

    // A key typed before the window meant to take it has the focus is lost,
    // as it would be for a user, who would type it again: each step presses
    // until its result shows, at most three times.
    const auto pressUntil = [&](const std::function<void()>& press, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (done())
                return true;
            press();
            if (peer.waitUntil(done, 4.0))
                return true;
        }
        return false;
    };
    const auto questionShown = [] {
        return testing_support::waitForScreen({{640, 512, orange}}, 12, 1, [] { sleepFor(100); }) != "";
    };
    const auto masterShown = [] {
        return testing_support::waitForScreen({{640, 512, orange}}, 12, 1, [] { sleepFor(100); }) == "";
    };
    // Ctrl+Q in the window, clicked first to give it the keys (there is no
    // window manager to do so); the question then covers the middle of the screen.
    const auto ctrlQ = [] {
        x11_test::click(640, 512);
        sleepFor(400); // past the double-click time
        x11_test::typeKey("q", true);
    };

    ASSERT_TRUE(pressUntil(ctrlQ, questionShown)) << "no question on the screen";
    EXPECT_TRUE(app.running());
    // Escape is "Cancel".
    EXPECT_TRUE(pressUntil([] { x11_test::typeKey("Escape"); }, masterShown));
    EXPECT_EQ(screenShowsTheMaster(), "");
    EXPECT_TRUE(app.running());

    // Return is "OK": the application ends and tells Live's surface so.
    const auto shutdowns = peer.count("/kestrava/shutdown");
    ASSERT_TRUE(pressUntil(ctrlQ, questionShown)) << "no question on the screen";
    EXPECT_TRUE(pressUntil([] { x11_test::typeKey("Return"); }, [&] { return !app.running(); }));
    EXPECT_EQ(app.getExitCode(), 0);
    EXPECT_TRUE(peer.waitUntil([&] { return peer.count("/kestrava/shutdown") > shutdowns; }, 2.0));
    home.deleteRecursively();
}

} // namespace

namespace {

// The application's output window as the window manager lists it; 0 until then.
unsigned long managedOutputWindow()
{
    for (const auto window : x11_test::managedWindows())
        if (x11_test::windowTitle(window).rfind("Lumaweave - ", 0) == 0)
            return window;
    return 0;
}

bool waitFor(const std::function<bool()>& condition, double seconds)
{
    for (int waited = 0; waited < seconds * 1000; waited += 50) {
        if (condition())
            return true;
        sleepFor(50);
    }
    return condition();
}

} // namespace

// Under a window manager JUCE stores the frame with the window manager's
// borders after it ("x y w h frame top left bottom right"); the output window
// opens where and as large as that says, start after start.
TEST(AppProcessTest, TheOutputWindowComesBackWhereTheUserLeftIt)
{
    x11_test::tolerateXErrors();
    juce::ChildProcess windowManager;
    ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
    ASSERT_TRUE(waitFor(x11_test::windowManagerRunning, 10.0)) << "openbox did not start";
    const auto home = juce::File::createTempFile("home");
    const auto settings = home.getChildFile(".config/Lumaweave/Lumaweave.settings");
    // As JUCE wrote it when the user had left the window there under openbox.
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"mainWindow Frame\" val=\"200 150 800 450 frame 20 1 5 1\"/>\n"
                                         "</PROPERTIES>\n"));
    using Area = std::array<int, 4>;
    const auto area = [](unsigned long window) {
        const auto a = x11_test::windowArea(window);
        return Area{a.x, a.y, a.width, a.height};
    };
    const auto text = [](const Area& a) {
        return std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + " " +
               std::to_string(a[3]);
    };
    const Area chosen{200, 150, 800, 450};
    for (const char* start : {"first start", "second start"}) {
        SCOPED_TRACE(start);
        RunningApplication app(home);
        unsigned long window = 0;
        ASSERT_TRUE(waitFor([&] { return (window = managedOutputWindow()) != 0; }, 30.0)) << "no output window";
        EXPECT_TRUE(waitFor([&] { return area(window) == chosen; }, 10.0))
            << text(area(window)) << "\n" << settings.loadFileAsString();
        sleepFor(1000);
        EXPECT_EQ(text(area(window)), text(chosen));
        app.signal(SIGINT);
        ASSERT_TRUE(waitFor([&] { return !app.running(); }, 10.0));
        // What it stores again brings it back to the same place.
        EXPECT_TRUE(settings.loadFileAsString().contains("\"200 150 800 450 frame ")) << settings.loadFileAsString();
    }
    windowManager.kill();
    home.deleteRecursively();
}
