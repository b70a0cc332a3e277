#pragma once
// Measures the frame rate from the start times of the last 128 frames, for
// the frame statistics. Held by value by the core object; main thread only.
#include <array>
#include <cstdint>
#include <utility>

class FrameMeter {
public:
    // Stamps a frame start with the application clock.
    void tick();
    void tick(double now);

    // Frames per second over the newest intervals up to about one second; 0
    // before two frames.
    float framesPerSecond() const;
    // Shortest and longest positive interval in seconds over the whole ring;
    // (largest finite float, 0) when there is none.
    std::pair<float, float> frameTimeRange() const;

    static constexpr int capacity = 128;

private:
    double stamp(uint64_t tickNumber) const { return timestamps[tickNumber % capacity]; }
    uint64_t storedCount() const { return count < capacity ? count : capacity; }

    std::array<double, capacity> timestamps{};
    uint64_t count = 0;
};
