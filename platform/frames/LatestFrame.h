#pragma once
// Hands the newest of a stream of pictures from one writer thread to one
// reader thread, neither waiting for the other's copy: of three buffers the
// writer fills one, the reader holds one and the third is the newest
// finished picture. Only the exchange of buffers is locked, never a copy. A
// picture the reader did not take before the next one was published is
// dropped, so a slow reader never holds up the writer.
//
// Pictures are blue-green-red-alpha bytes, rows from the top, `stride` bytes
// apart. Buffers grow to the largest picture seen and are reused.
//
// Threads: writeBuffer/publish on the writer's thread, take/readBuffer on the
// reader's; each side is one thread at a time.
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

struct FrameBuffer {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

    // Sizes the buffer for a tightly packed picture of that size.
    void resize(int32_t w, int32_t h);
    uint8_t* row(int32_t y) { return pixels.data() + size_t(stride) * size_t(y); }
    const uint8_t* row(int32_t y) const { return pixels.data() + size_t(stride) * size_t(y); }
};

class LatestFrame {
public:
    LatestFrame() = default;
    LatestFrame(const LatestFrame&) = delete;
    LatestFrame& operator=(const LatestFrame&) = delete;

    // Writer: the buffer to fill next, then publish it.
    FrameBuffer& writeBuffer() { return buffers[writeIndex]; }
    void publish();

    // Reader: true when a picture newer than the held one was published; it
    // becomes readBuffer(). The held picture stays valid until the next take().
    bool take();
    const FrameBuffer& readBuffer() const { return buffers[readIndex]; }
    // Whether anything was ever taken.
    bool hasFrame() const { return taken; }

private:
    FrameBuffer buffers[3];
    int writeIndex = 0;
    int readIndex = 1;
    std::mutex exchange;
    int readyIndex = 2; // guarded by exchange
    bool fresh = false; // guarded by exchange
    bool taken = false; // reader only
};

} // namespace platform
