#pragma once
// Capture devices through Video4Linux2 (libv4l2, which also converts the
// formats cameras send, such as YUYV and MJPEG, to 24-bit BGR) and libswscale
// (to BGRA 1280 x 720). Devices are the /dev/video* nodes that can capture;
// their name is the card name the driver reports. Hot-plug is seen with
// inotify on the device folder, from a thread that runs while listeners exist.
//
// Threads: see CaptureBackend.h.
#include "platform/camera/CaptureBackend.h"

#include <map>
#include <mutex>
#include <thread>

namespace platform {

class V4l2CaptureBackend : public CaptureBackend {
public:
    // `deviceFolder` is "/dev" in the program; tests point it elsewhere.
    explicit V4l2CaptureBackend(std::string deviceFolder = "/dev");
    ~V4l2CaptureBackend() override;

    std::vector<std::string> deviceNames() override;
    std::unique_ptr<CaptureDevice> open(const std::string& name, FrameCallback onFrame) override;
    int addHotPlugListener(std::function<void()> listener) override;
    void removeHotPlugListener(int token) override;

    // Whether a file name in the device folder names a video device node.
    static bool isVideoNodeName(const std::string& fileName);

private:
    // (path, card name) of the capture nodes, in the order of their numbers.
    std::vector<std::pair<std::string, std::string>> captureNodes();
    void watch(int inotifyFd);
    void stopWatching();

    std::string folder;
    std::mutex listenersMutex;
    std::map<int, std::function<void()>> listeners; // guarded by listenersMutex
    int nextToken = 1;
    std::thread watcher;
    int wakeFd = -1;
};

} // namespace platform
