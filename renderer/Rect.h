#pragma once
// Integer and float rectangles as (x1, y1, x2, y2), in pixels with the origin
// at the bottom-left as OpenGL has it. Plain values; any thread.
#include "foundation/Vectors.h"

#include <algorithm>
#include <cstdint>

// Always ordered (x1 <= x2, y1 <= y2); x2 and y2 are exclusive ends, so the
// bounds of a w x h picture are (0, 0, w, h).
struct IntRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    IntRect() = default;
    IntRect(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2)
        : x1(std::min(ax1, ax2)), y1(std::min(ay1, ay2)), x2(std::max(ax1, ax2)), y2(std::max(ay1, ay2))
    {
    }

    int32_t getWidth() const { return x2 - x1; }
    int32_t getHeight() const { return y2 - y1; }
    bool operator==(const IntRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const IntRect& o) const { return !(*this == o); }
};

// Unordered on purpose: a flipped texture-coordinate rectangle has y1 > y2.
struct FloatRect {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    FloatRect() = default;
    FloatRect(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    void set(float ax1, float ay1, float ax2, float ay2)
    {
        x1 = ax1;
        y1 = ay1;
        x2 = ax2;
        y2 = ay2;
    }
    float getWidth() const { return x2 - x1; }
    float getHeight() const { return y2 - y1; }

    void offset(const vec2& d)
    {
        x1 += d.x;
        x2 += d.x;
        y1 += d.y;
        y2 += d.y;
    }
    void scale(float s)
    {
        x1 *= s;
        y1 *= s;
        x2 *= s;
        y2 *= s;
    }
    void scale(const vec2& s)
    {
        x1 *= s.x;
        x2 *= s.x;
        y1 *= s.y;
        y2 *= s.y;
    }
    bool operator==(const FloatRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const FloatRect& o) const { return !(*this == o); }
};
