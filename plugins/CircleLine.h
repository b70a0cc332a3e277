#pragma once
// One bright arc of a ring on black that turns with the application clock:
// "timeSp" is a signed square speed (2 turns four times as fast as 1, a
// negative speed turns backwards) in turns per second. Notes are ignored and
// reset keeps the rotation. Live device "circleLine", version 1. Main thread.
#include "plugins/SinglePassGenerator.h"

#include <functional>

class CircleLine : public SinglePassGenerator {
public:
    // Seconds on the application clock; tests pass their own.
    using Clock = std::function<double()>;

    explicit CircleLine(Clock clock = {});

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2& outputSize) override;

private:
    Clock clock;
    // The clock at the render before the last one and at the last one; both
    // start at 0, so the first render turns by the whole clock reading.
    // Seconds in double: a float clock after days of uptime moves in steps.
    double previousTime = 0.0;
    double lastTime = 0.0;
    float phase = 0.0f; // turns, kept within one turn
};
