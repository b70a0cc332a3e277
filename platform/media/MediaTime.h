#pragma once
// Rational media time {value, timescale, valid}: value / timescale seconds.
// Comparison is exact across timescales; converting seconds rounds to the
// nearest tick. A plain value type: any thread.
#include <cstdint>

namespace platform {

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;
    bool valid = false;

    static MediaTime make(int64_t value, int32_t timescale);
    // Nearest tick of `timescale` (which must be positive); invalid for a
    // seconds value that is not finite or does not fit.
    static MediaTime fromSeconds(double seconds, int32_t timescale);
    static MediaTime zero() { return make(0, 1); }
    static MediaTime invalid() { return {}; }

    double seconds() const; // 0 for an invalid time
    // The same instant at another timescale, rounded to the nearest tick.
    MediaTime convertScale(int32_t newTimescale) const;
};

// -1, 0 or 1; invalid times order before every valid one, and equal each other.
int compare(const MediaTime& a, const MediaTime& b);
inline bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
inline bool operator!=(const MediaTime& a, const MediaTime& b) { return compare(a, b) != 0; }
inline bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
inline bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
inline bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
inline bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }

MediaTime operator+(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a, const MediaTime& b);

} // namespace platform
