/*
 * Keeps a list of cameras and gives each opened one a device with its own thread, which hands the
 * same frame to the callback until the camera is unplugged or the device destroyed. The list and
 * the devices are linked by a shared presence flag, so a device notices the unplugging without
 * access to the backend. One mutex guards the cameras and the listeners; frames are delivered
 * without it.
 */
#pragma once
// Cameras of the test's making: plug() adds a named camera that captures a
// solid colour about 60 times a second on a thread of its own, unplug()
// removes it (an open one ends), each with a hot-plug notification, as a
// Video4Linux2 camera would behave. Install with CaptureBackend::setCurrent.
#include "platform/camera/CaptureBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

class FakeCaptureBackend : public platform::CaptureBackend {
public:
    struct Camera {
        std::string name;
        uint32_t bgra; // one pixel, blue in the low byte
        // Copies of a Camera share this flag, so it outlives the entry in the list for as long as
        // a device is open.
        std::shared_ptr<std::atomic<bool>> present = std::make_shared<std::atomic<bool>>(true);
    };

    void plug(const std::string& name, uint32_t bgra)
    {
        {
            // The lock ends with this block, because notify() takes the same mutex, which is not
            // recursive.
            std::lock_guard<std::mutex> lock(mutex);
            cameras.push_back({name, bgra});
        }
        notify();
    }
    void unplug(const std::string& name)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = cameras.begin(); it != cameras.end();)
                if (it->name == name) {
                    // Cleared before the entry goes, since open devices learn of the end through
                    // it. Cameras sharing the name are all removed.
                    it->present->store(false);
                    it = cameras.erase(it);
                } else {
                    ++it;
                }
        }
        notify();
    }

    std::vector<std::string> deviceNames() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> names;
        for (const auto& c : cameras)
            names.push_back(c.name);
        return names;
    }

    std::unique_ptr<platform::CaptureDevice> open(const std::string& name, FrameCallback onFrame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Camera* found = nullptr;
        // With duplicate names the camera plugged last is opened. The pointer is valid only under
        // the lock, and the device copies what it needs from it.
        for (const auto& c : cameras)
            if (c.name == name)
                found = &c;
        if (found == nullptr)
            throw std::runtime_error("No capture device with the name " + name);
        ++opened;
        return std::make_unique<Device>(*found, std::move(onFrame));
    }

    int addHotPlugListener(std::function<void()> listener) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        listeners[next] = std::move(listener);
        // Tokens count up from 1 and are not used again after a removal.
        return next++;
    }
    void removeHotPlugListener(int token) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.erase(token);
    }

    // Counts successful opens over the backend's life; closing a device does not lower it.
    std::atomic<int> opened{0};

private:
    class Device : public platform::CaptureDevice {
    public:
        Device(const Camera& camera, FrameCallback onFrame) : present(camera.present)
        {
            // Started in the constructor's body, when the flags the thread reads already exist.
            worker = std::thread([this, colour = camera.bgra, onFrame = std::move(onFrame)] {
                std::vector<uint32_t> frame(size_t(frameWidth) * frameHeight, colour);
                // Both flags are read before each frame, so after an unplug at most the frame
                // already begun is still delivered.
                while (!stop && present->load()) {
                    onFrame(reinterpret_cast<const uint8_t*>(frame.data()), frameWidth, frameHeight, frameWidth * 4);
                    std::this_thread::sleep_for(std::chrono::milliseconds(16));
                }
            });
        }
        ~Device() override
        {
            stop = true;
            // Waits for a running callback and the pause after it, so no frame arrives once the
            // device is gone. The device must therefore not be destroyed from its own callback.
            worker.join();
        }
        bool hasEnded() const override { return !present->load(); }

    private:
        std::shared_ptr<std::atomic<bool>> present;
        std::atomic<bool> stop{false};
        std::thread worker;
    };

    // Listeners run on the caller's thread with the mutex held, so they must not call back into
    // this backend. In return, a listener is not called any more once removeHotPlugListener() has
    // returned.
    void notify()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [token, listener] : listeners)
            listener();
    }

    std::mutex mutex;
    std::vector<Camera> cameras;
    std::map<int, std::function<void()>> listeners;
    int next = 1;
};

} // namespace testing_support
