#pragma once
// A PipeWire graph of the test's own: a session bus, pipewire and wireplumber
// started in a fresh runtime folder, with this process's environment pointed
// at it (XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS), so the program's
// connection and every child process (gst-launch-1.0) use it and nothing of
// the machine's own session is touched. Stopped and removed at destruction;
// the daemons also die with the test process.
//
// installPrivatePipeWire() registers it as a GoogleTest environment: started
// before the first test of the binary, stopped after the last.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class PrivatePipeWire {
public:
    PrivatePipeWire();
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // Empty when everything runs; else what failed.
    const std::string& failure() const { return error; }

    // Stops pipewire and wireplumber as a user's restart does, then starts
    // them again (the session bus stays). False when they did not come back.
    bool restart();

private:
    bool startGraph();
    bool waitFor(const std::string& what, double seconds);

    std::string folder;
    std::vector<pid_t> daemons;
    std::string error;
};

void installPrivatePipeWire();
// The graph installPrivatePipeWire() started; null outside its tests.
PrivatePipeWire* privatePipeWire();

// A child process running `arguments` (no shell); killed and reaped at destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether it still runs; reaps it when it ended.
    bool running();
    int exitCode() const { return code; }

private:
    pid_t pid = -1;
    bool ended = false;
    int code = -1;
};

} // namespace testing_support
