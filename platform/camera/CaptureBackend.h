#pragma once
// Video capture devices (cameras) behind a narrow interface: the device list
// by card name, opening a device by name, and hot-plug notifications. The
// program uses Video4Linux2 (V4l2CaptureBackend.h); tests install a fake
// back-end of their own with setCurrent() before anything asks for one.
//
// An open device captures on a thread of its own and hands every frame, as
// BGRA 1280 x 720 (frameWidth x frameHeight), rows from the top, to its
// frame callback on that thread; the callback must only hand over. Destroying
// the device stops and joins its thread.
//
// Threads: current(), setCurrent(), deviceNames(), open() and the listener
// calls on the message thread; hot-plug listeners are called on the back-end's
// own thread and must only hand over.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // The device went away or stopped delivering for good.
    virtual bool hasEnded() const = 0;
};

class CaptureBackend {
public:
    // One frame: `pixels` rows from the top, `stride` bytes apart.
    using FrameCallback = std::function<void(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)>;

    virtual ~CaptureBackend() = default;

    // The card names of the capture devices, in the platform's order.
    virtual std::vector<std::string> deviceNames() = 0;
    // Opens the device of that name (the last of several with the same name)
    // and starts capturing. Throws std::runtime_error when there is none or it
    // cannot capture.
    virtual std::unique_ptr<CaptureDevice> open(const std::string& name, FrameCallback onFrame) = 0;

    // Called after a device was connected or disconnected.
    virtual int addHotPlugListener(std::function<void()> listener) = 0;
    virtual void removeHotPlugListener(int token) = 0;

    // The process's back-end: Video4Linux2 unless a test set another.
    static std::shared_ptr<CaptureBackend> current();
    static void setCurrent(std::shared_ptr<CaptureBackend> backend);

    static constexpr int32_t frameWidth = 1280;
    static constexpr int32_t frameHeight = 720;
};

} // namespace platform
