// Sections: V4l2Device, one open device and its capture thread; the current
// back-end; V4l2CaptureBackend's listing of capture nodes by name, opening,
// and the hot-plug watch on /dev.
#include "platform/camera/V4l2CaptureBackend.h"

#include "platform/text/Utf8.h"

#include <libv4l2.h>
#include <linux/videodev2.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Guards currentBackend, including its creation on first use.
std::mutex currentMutex;
std::shared_ptr<CaptureBackend> currentBackend;

// Repeats a call interrupted by a signal; on any other failure errno is left for the caller, as
// capture() needs to tell EAGAIN from a lost device.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// One open device: libv4l2 hands out BGR24 at the size the driver picked
// nearest to 1280 x 720, libswscale makes BGRA 1280 x 720 of it.
class V4l2Device : public CaptureDevice {
public:
    // The thread starts last, once the descriptors, mappings and scaler it uses are in place.
    V4l2Device(const std::string& path, const std::string& name, CaptureBackend::FrameCallback callback)
        : onFrame(std::move(callback))
    {
        fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("Couldn't open the capture device " + name);
        try {
            start(name);
        } catch (...) {
            // A constructor that throws gets no destructor call, so whatever start() had acquired
            // is given back here.
            release();
            throw;
        }
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        worker = std::thread([this] { capture(); });
    }

    ~V4l2Device() override
    {
        // Nobody reads the eventfd, so it stays readable after this write and the thread sees it
        // at its next poll(), even if it is busy with a frame now.
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            (void)!write(wakeFd, &one, sizeof(one));
        }
        // The join must come before release(), which frees the mappings, the scaler and the
        // descriptors the thread works with.
        if (worker.joinable())
            worker.join();
        release();
    }

    bool hasEnded() const override { return ended.load(std::memory_order_acquire); }

private:
    // The length is kept because unmapping needs it.
    struct Mapping {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    // Negotiates the format, maps and queues the buffers, starts the stream and makes the scaler.
    // It throws at the first failure and leaves the clean-up to the constructor, so each resource
    // is recorded in a member as soon as it exists.
    void start(const std::string& name)
    {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = CaptureBackend::frameWidth;
        format.fmt.pix.height = CaptureBackend::frameHeight;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may adjust the request and writes back what it chose, so the pixel format is
        // checked again and the size is read from the structure afterwards.
        if (xioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24
            || format.fmt.pix.width == 0 || format.fmt.pix.height == 0)
            throw std::runtime_error("The capture device " + name + " offers no usable format");
        width = int32_t(format.fmt.pix.width);
        height = int32_t(format.fmt.pix.height);
        // A reported line length below three bytes per pixel is raised to that: at width 1280, a
        // reported 0 becomes 3840, while a padded 3904 is kept.
        lineBytes = std::max<int32_t>(int32_t(format.fmt.pix.bytesperline), width * 3);

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            throw std::runtime_error("The capture device " + name + " cannot stream");
        // The driver may grant another number of buffers than asked for; the loop follows the
        // count it wrote back.
        for (uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0)
                throw std::runtime_error("The capture device " + name + " cannot stream");
            Mapping m;
            m.length = buffer.length;
            m.start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (m.start == MAP_FAILED)
                throw std::runtime_error("The capture device " + name + " cannot stream");
            // Recorded before the buffer is queued, so that release() unmaps it if queuing fails.
            mappings.push_back(m);
            if (xioctl(fd, VIDIOC_QBUF, &buffer) < 0)
                throw std::runtime_error("The capture device " + name + " cannot stream");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) < 0)
            throw std::runtime_error("The capture device " + name + " cannot stream");
        streaming = true;
        scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, CaptureBackend::frameWidth,
                                CaptureBackend::frameHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            throw std::runtime_error("The capture device " + name + " offers no usable format");
        converted.resize(size_t(CaptureBackend::frameWidth) * CaptureBackend::frameHeight * 4);
    }

    // Runs on the worker thread. A wake-up through wakeFd returns without setting ended; the
    // breaks, on a device or poll error, set it.
    void capture()
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (true) {
            // The timeout leaves both revents at 0, and the loop simply goes round again.
            if (poll(fds, 2, 500) < 0 && errno != EINTR)
                break;
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd, VIDIOC_DQBUF, &buffer) < 0) {
                // The descriptor is non-blocking, so readiness without a finished buffer is no
                // error.
                if (errno == EAGAIN)
                    continue;
                break; // unplugged (ENODEV) or broken
            }
            // The last row needs no padding. For 1280 x 720 with 3904 bytes a line, 3904 * 719 +
            // 3840 = 2810816 bytes must have arrived; a shorter frame is not shown, but its buffer
            // is still queued again below.
            if (buffer.index < mappings.size() && buffer.bytesused >= uint32_t(lineBytes) * uint32_t(height - 1) + uint32_t(width) * 3) {
                const uint8_t* src[] = {static_cast<const uint8_t*>(mappings[buffer.index].start)};
                const int srcStride[] = {lineBytes};
                uint8_t* dst[] = {converted.data()};
                const int dstStride[] = {CaptureBackend::frameWidth * 4};
                sws_scale(scaler, src, srcStride, 0, height, dst, dstStride);
                // The next frame overwrites converted, so the callback has to copy the pixels
                // before it returns.
                onFrame(converted.data(), CaptureBackend::frameWidth, CaptureBackend::frameHeight, dstStride[0]);
            }
            // Each dequeued buffer goes back to the driver, which would otherwise run out of
            // buffers to fill.
            if (xioctl(fd, VIDIOC_QBUF, &buffer) < 0)
                break;
        }
        ended.store(true, std::memory_order_release);
    }

    // Also called after a partly failed start(), hence the test on each resource. The stream stops
    // before its buffers are unmapped, and the device is closed after both.
    void release()
    {
        if (streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &type);
            streaming = false;
        }
        for (auto& m : mappings)
            if (m.start != MAP_FAILED)
                v4l2_munmap(m.start, m.length);
        mappings.clear();
        if (scaler != nullptr)
            sws_freeContext(scaler);
        scaler = nullptr;
        if (fd >= 0)
            v4l2_close(fd);
        fd = -1;
        if (wakeFd >= 0)
            ::close(wakeFd);
        wakeFd = -1;
    }

    CaptureBackend::FrameCallback onFrame;
    int fd = -1;
    int wakeFd = -1;
    int32_t width = 0, height = 0, lineBytes = 0;
    bool streaming = false;
    std::vector<Mapping> mappings;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> converted;
    std::thread worker;
    // Written by the capture thread and read through hasEnded() by others.
    std::atomic<bool> ended{false};
};

} // namespace

// Makes the Video4Linux2 back-end on the first call unless setCurrent() came before; after
// setCurrent(nullptr) the next call makes a new one.
std::shared_ptr<CaptureBackend> CaptureBackend::current()
{
    std::lock_guard<std::mutex> lock(currentMutex);
    if (!currentBackend)
        currentBackend = std::make_shared<V4l2CaptureBackend>();
    return currentBackend;
}

void CaptureBackend::setCurrent(std::shared_ptr<CaptureBackend> backend)
{
    std::lock_guard<std::mutex> lock(currentMutex);
    currentBackend = std::move(backend);
}

V4l2CaptureBackend::V4l2CaptureBackend(std::string deviceFolder) : folder(std::move(deviceFolder)) {}

V4l2CaptureBackend::~V4l2CaptureBackend() { stopWatching(); }

// "video0" passes; "video" alone, with no digit after it, does not.
bool V4l2CaptureBackend::isVideoNodeName(const std::string& fileName)
{
    return fileName.size() > 5 && fileName.compare(0, 5, "video") == 0
        && std::all_of(fileName.begin() + 5, fileName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns (path, card name) pairs in order of node number.
std::vector<std::pair<std::string, std::string>> V4l2CaptureBackend::captureNodes()
{
    std::vector<std::pair<long, std::string>> paths;
    std::error_code error;
    // A folder that cannot be opened gives an empty range through the error code, and so an empty
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string fileName = entry.path().filename().string();
        // Fewer than 12 characters leaves at most six digits after "video", which std::stol can
        // always hold.
        if (isVideoNodeName(fileName) && fileName.size() < 12)
            paths.emplace_back(std::stol(fileName.substr(5)), entry.path().string());
    }
    // Sorted by number, so video2 comes before video10; sorting by path would reverse them.
    std::sort(paths.begin(), paths.end());

    std::vector<std::pair<std::string, std::string>> nodes;
    for (const auto& [number, path] : paths) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        const bool queried = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
        ::close(fd);
        if (!queried)
            continue;
        // A node's own capabilities; the whole device's on old drivers.
        const uint32_t nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
        // V4l2Device captures through streaming buffers, so a node needs both capabilities to be
        // listed.
        if (!(nodeCaps & V4L2_CAP_VIDEO_CAPTURE) || !(nodeCaps & V4L2_CAP_STREAMING))
            continue;
        const auto* card = reinterpret_cast<const char*>(caps.card);
        // The driver's bytes: a card name is not promised to be UTF-8.
        nodes.emplace_back(path, validUtf8(std::string_view(card, strnlen(card, sizeof(caps.card)))));
    }
    return nodes;
}

std::vector<std::string> V4l2CaptureBackend::deviceNames()
{
    std::vector<std::string> names;
    for (const auto& [path, name] : captureNodes())
        names.push_back(name);
    return names;
}

std::unique_ptr<CaptureDevice> V4l2CaptureBackend::open(const std::string& name, FrameCallback onFrame)
{
    std::string path;
    // Without a break the highest-numbered node wins among devices that share a card name.
    for (const auto& [nodePath, card] : captureNodes())
        if (card == name)
            path = nodePath;
    if (path.empty())
        throw std::runtime_error("No capture device with the name " + name);
    return std::make_unique<V4l2Device>(path, name, std::move(onFrame));
}

// The first listener starts the watch. If that fails the listener is still registered, and the
// next call tries again because watcher is still not joinable.
int V4l2CaptureBackend::addHotPlugListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    listeners[nextToken] = std::move(listener);
    if (!watcher.joinable()) {
        // Watched before this returns, so nothing plugged right after is missed.
        const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Attribute changes count: udev sets a new node's permissions after it appears.
        if (inotifyFd >= 0
            && inotify_add_watch(inotifyFd, folder.c_str(),
                                 IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) >= 0) {
            // Set before the thread starts, since watch() copies it into its poll set at once.
            wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            watcher = std::thread([this, inotifyFd] { watch(inotifyFd); });
        } else if (inotifyFd >= 0) {
            ::close(inotifyFd);
        }
    }
    return nextToken++;
}

// Once this returns the listener is not running and will not be called again, because watch()
// calls listeners under the same mutex. For that reason a listener must not call this itself: it
// would wait for a lock its own thread holds.
void V4l2CaptureBackend::removeHotPlugListener(int token)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(listenersMutex);
        listeners.erase(token);
        last = listeners.empty();
    }
    // Outside the lock: the watcher may be waiting for listenersMutex, and joining it while
    // holding that mutex would never end.
    if (last)
        stopWatching();
}

void V4l2CaptureBackend::stopWatching()
{
    if (!watcher.joinable())
        return;
    const uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof(one));
    // wakeFd is closed only after the join, as the thread polls it until then.
    watcher.join();
    ::close(wakeFd);
    wakeFd = -1;
}

// Takes over the inotify descriptor and closes it on the way out.
void V4l2CaptureBackend::watch(int fd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    alignas(inotify_event) char events[4096];
    while (true) {
        // There is no timeout: only a folder event or the write in stopWatching() wakes the
        // thread.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        bool changed = false;
        ssize_t length;
        // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
        // round of calls rather than one per event.
        while ((length = read(fd, events, sizeof(events))) > 0) {
            for (char* p = events; p < events + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The name is padded with zero bytes up to len, which strnlen cuts off; an event
                // with len 0 carries no name.
                if (event->len > 0 && isVideoNodeName(std::string(event->name, strnlen(event->name, event->len))))
                    changed = true;
                // Records vary in size: the fixed header is followed by len bytes of name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (changed) {
            std::lock_guard<std::mutex> lock(listenersMutex);
            for (auto& [token, listener] : listeners)
                listener();
        }
    }
    ::close(fd);
}

} // namespace platform
