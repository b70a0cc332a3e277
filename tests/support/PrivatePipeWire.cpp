/*
 * Forks and execs the daemons and test programs, and holds each start back until the one before it
 * shows a sign of life. The constructor points the environment at a fresh folder, starts the bus
 * and hands over to startGraph(), which restart() runs again later. The daemon list keeps start
 * order, and teardown walks it backwards. A start that fails leaves its reason in `error` and goes
 * no further; the GoogleTest environment turns that text into a failed assertion.
 */
#include "tests/support/PrivatePipeWire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::string& logFile)
{
    // Taken before the fork, so the child has the real parent's pid to compare with.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Nothing of the test outlives it, even when it crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal only covers a parent that ends after prctl(). If it ended between fork()
    // and prctl(), the child already has another parent, and this check makes it leave.
    if (getppid() != parent)
        _exit(1);
    // An empty name leaves the output on the test's own streams. Appending keeps what a daemon
    // logged before restart() in the same file.
    if (!logFile.empty()) {
        const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
    }
    // The pointers borrow from `arguments`, which outlives them here because execvp() replaces the
    // whole process image.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp() fails. _exit() skips the exit handlers and the buffered output
    // copied from the test process, which would otherwise run or be written twice.
    _exit(127);
}

bool commandSays(const std::string& command, const std::string& text)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string output;
    char chunk[4096];
    size_t n;
    // The output is gathered to its end before the search, so a text split across two chunks is
    // still found.
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    pclose(pipe);
    return output.find(text) != std::string::npos;
}

} // namespace

PrivatePipeWire::PrivatePipeWire()
{
    char pattern[] = "/tmp/lw-pipewire-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error = "no runtime folder";
        return;
    }
    folder = pattern;
    // Children inherit the environment at fork, so this has to come before the first spawn(). The
    // two PipeWire variables go because they would take precedence over XDG_RUNTIME_DIR.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("PIPEWIRE_REMOTE");
    const std::string bus = "unix:path=" + folder + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    daemons.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, folder + "/dbus.log"));
    if (!waitFor(folder + "/bus", 10.0)) {
        error = "dbus-daemon did not start";
        return;
    }
    startGraph();
}

bool PrivatePipeWire::startGraph()
{
    // pipewire comes first because wireplumber is a client of it and needs its socket.
    daemons.push_back(spawn({"pipewire"}, folder + "/pipewire.log"));
    if (!waitFor(folder + "/pipewire-0", 10.0)) {
        error = "pipewire did not start";
        return false;
    }
    daemons.push_back(spawn({"wireplumber"}, folder + "/wireplumber.log"));
    // The session manager links streams; it is ready once its client shows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!commandSays("pw-cli ls Client 2>/dev/null", "WirePlumber")) {
        if (std::chrono::steady_clock::now() > end) {
            error = "wireplumber did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool PrivatePipeWire::restart()
{
    // The bus is the first daemon; the graph's two follow.
    while (daemons.size() > 1) {
        // From the back: wireplumber goes before the pipewire it is connected to. Waiting for each
        // makes sure it is gone before its files are removed below.
        kill(daemons.back(), SIGTERM);
        waitpid(daemons.back(), nullptr, 0);
        daemons.pop_back();
    }
    std::error_code ignored;
    // waitFor() only asks whether the path exists, so a socket left behind would let startGraph()
    // go on before the new pipewire listens.
    std::filesystem::remove(folder + "/pipewire-0", ignored);
    std::filesystem::remove(folder + "/pipewire-0.lock", ignored);
    return startGraph();
}

PrivatePipeWire::~PrivatePipeWire()
{
    for (auto it = daemons.rbegin(); it != daemons.rend(); ++it) {
        // A failed fork is stored as -1, and kill() with -1 would signal every process the user
        // may signal.
        if (*it <= 0)
            continue;
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

bool PrivatePipeWire::waitFor(const std::string& path, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {
PrivatePipeWire* installed = nullptr;
}

PrivatePipeWire* privatePipeWire() { return installed; }

void installPrivatePipeWire()
{
    class Environment : public ::testing::Environment {
    public:
        void SetUp() override
        {
            graph = std::make_unique<PrivatePipeWire>();
            // Set before the assertion, so the pointer is there even when the start failed;
            // failure() tells the two apart.
            installed = graph.get();
            ASSERT_EQ(graph->failure(), "") << "the private PipeWire session needs dbus-daemon, pipewire and wireplumber";
        }
        void TearDown() override
        {
            installed = nullptr;
            graph.reset();
        }

    private:
        std::unique_ptr<PrivatePipeWire> graph;
    };
    ::testing::AddGlobalTestEnvironment(new Environment);
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) : pid(spawn(arguments, "")) {}

ChildProcess::~ChildProcess()
{
    if (pid > 0 && !ended) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool ChildProcess::running()
{
    if (pid <= 0 || ended)
        return false;
    int status = 0;
    // Zero means the child has not ended. Any other result ends the watch: `ended` keeps later
    // calls and the destructor from signalling a pid that was reaped and may belong to another
    // process by now.
    if (waitpid(pid, &status, WNOHANG) == 0)
        return true;
    ended = true;
    // A child killed by a signal has no exit code and reads as -1, like one that has not ended
    // yet.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

} // namespace testing_support
