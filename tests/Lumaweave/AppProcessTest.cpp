// The built application as a user starts it, under Xvfb, watched only from
// outside: Live's control surface is played over UDP and the picture is read
// from the X screen.
#include "tests/Lumaweave/LiveSetPeer.h"
#include "tests/support/XwdScreenshot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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
    explicit RunningApplication(const juce::File& home)
    {
        pid = fork();
        if (pid == 0) {
            setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
            unsetenv("XDG_CONFIG_HOME");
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
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

private:
    pid_t pid = -1;
};

TEST(AppProcessTest, TheApplicationShowsTheMasterPictureOfTheSetLiveSends)
{
    const auto home = juce::File::createTempFile("home");
    LiveSetPeer peer{[] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }};
    RunningApplication app(home);
    ASSERT_TRUE(peer.handshake(false, 30.0)) << "no registration from the application";
    ASSERT_TRUE(app.running());

    // The window (1280 x 720, centred) covers the middle of the 1280 x 1024 screen.
    const Rgb8 orange{LiveSetPeer::orange[0], LiveSetPeer::orange[1], LiveSetPeer::orange[2]};
    EXPECT_EQ(testing_support::waitForScreen({{640, 512, orange}, {100, 300, orange}, {1180, 700, orange}}, 12, 100,
                                             [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }),
              "");
    EXPECT_TRUE(app.running());
    home.deleteRecursively();
}

} // namespace
