// The camera back-end of the program without a camera: which device folder
// entries count, an empty list and a clear failure when nothing captures, and
// hot-plug seen through inotify on the device folder (a folder of the test's
// own stands in for /dev).
#include "platform/camera/V4l2CaptureBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using platform::V4l2CaptureBackend;

namespace {

class DeviceFolder {
public:
    DeviceFolder()
    {
        char pattern[] = "/tmp/lw-dev-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~DeviceFolder() { std::filesystem::remove_all(path); }
    void add(const std::string& name) const { std::ofstream(path + "/" + name) << "not a device"; }
    void remove(const std::string& name) const { std::filesystem::remove(path + "/" + name); }
    std::string path;
};

bool waitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(V4l2CaptureBackendTest, OnlyVideoNodesCount)
{
    struct Case {
        const char* name;
        bool counts;
    };
    for (const Case& c : {Case{"video0", true}, Case{"video12", true}, Case{"video", false}, Case{"video0a", false},
                          Case{"vbi0", false}, Case{"media0", false}, Case{"xvideo0", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(V4l2CaptureBackend::isVideoNodeName(c.name), c.counts);
    }
}

TEST(V4l2CaptureBackendTest, WithoutCamerasTheListIsEmptyAndOpeningFailsClearly)
{
    DeviceFolder folder;
    folder.add("video0"); // a file, not a capture device
    V4l2CaptureBackend backend(folder.path);
    EXPECT_TRUE(backend.deviceNames().empty());
    try {
        backend.open("Desk Camera", [](const uint8_t*, int32_t, int32_t, int32_t) {});
        FAIL() << "opened a camera that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No capture device with the name Desk Camera");
    }
}

TEST(V4l2CaptureBackendTest, VideoNodesComingAndGoingNotifyTheListeners)
{
    DeviceFolder folder;
    V4l2CaptureBackend backend(folder.path);
    std::atomic<int> calls{0};
    const int token = backend.addHotPlugListener([&] { ++calls; });

    folder.add("video3");
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    // Counted before the removal (a plug may report more than one event):
    // read after it, a quick notice of the removal was already counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int afterPlug = calls;
    folder.remove("video3");
    EXPECT_TRUE(waitFor([&] { return calls > afterPlug; }));

    // Other device nodes are not cameras.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int before = calls;
    folder.add("snd-seq");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, before);

    // Without listeners the watch stops: nothing is called any more.
    backend.removeHotPlugListener(token);
    folder.add("video4");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, before);
}
