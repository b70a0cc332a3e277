/*
 * Exact arithmetic on rational times. Products are formed in 128 bits, where a 64-bit value times
 * a 32-bit timescale cannot overflow, and are narrowed only after a range check. An invalid
 * operand makes a sum, difference or conversion invalid, while comparison gives it a fixed place
 * in the order.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>

namespace platform {
namespace {

int64_t gcd(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

// Sum or difference at a common timescale, exact in 128-bit arithmetic; when
// the exact result does not fit, it is rounded to microseconds.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign)
{
    if (!a.valid || !b.valid)
        return MediaTime::invalid();
    const int64_t g = gcd(a.timescale, b.timescale);
    // The least common multiple of both timescales: for 1/24 + 1/30, g is 6, the scale 120 and the
    // value 5 + 4, giving 9/120. The result is not reduced.
    const __int128 scale = __int128(a.timescale) / g * b.timescale;
    const __int128 value = __int128(a.value) * (scale / a.timescale) + sign * __int128(b.value) * (scale / b.timescale);
    // The scale must fit 32 bits as well: timescales 1000000 and 90001 have no common factor, so
    // their sum is rounded to microseconds.
    if (scale <= std::numeric_limits<int32_t>::max() && value <= std::numeric_limits<int64_t>::max() &&
        value >= std::numeric_limits<int64_t>::min())
        return MediaTime::make(int64_t(value), int32_t(scale));
    return MediaTime::fromSeconds(a.seconds() + sign * b.seconds(), 1000000);
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale)
{
    if (timescale <= 0)
        return invalid();
    return MediaTime{value, timescale, true};
}

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale)
{
    if (timescale <= 0 || !std::isfinite(seconds))
        return invalid();
    const double ticks = std::round(seconds * double(timescale));
    // Just below the 64-bit limit, since converting a larger double to an integer is undefined.
    if (!(std::fabs(ticks) < 9.2e18))
        return invalid();
    return make(int64_t(ticks), timescale);
}

double MediaTime::seconds() const
{
    return valid ? double(value) / double(timescale) : 0.0;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const
{
    if (!valid || newTimescale <= 0)
        return invalid();
    const __int128 scaled = __int128(value) * newTimescale;
    // Division truncates toward zero, so the remainder has the sign of the value: -5/2 at
    // timescale 1 gives -2 with remainder -1, which rounds to -3.
    __int128 q = scaled / timescale;
    const __int128 r = scaled % timescale;
    // Round half away from zero.
    if (2 * (r < 0 ? -r : r) >= timescale)
        q += scaled < 0 ? -1 : 1;
    if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min())
        return invalid();
    return make(int64_t(q), newTimescale);
}

int compare(const MediaTime& a, const MediaTime& b)
{
    if (!a.valid || !b.valid)
        return int(a.valid) - int(b.valid);
    // Cross-multiplying keeps the order because valid timescales are positive: 1/2 and 300/600
    // both give 600 and are equal.
    const __int128 left = __int128(a.value) * b.timescale;
    const __int128 right = __int128(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return combine(a, b, 1); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return combine(a, b, -1); }

} // namespace platform
