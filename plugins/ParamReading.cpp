/*
 * Turns one loosely typed value of a device parameter into a bounded float or int: numberAt()
 * brings it to a double, then readFloat() and readInt() refuse what is not finite and clamp the
 * rest.
 */
#include "plugins/ParamReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plugin_values {

namespace {

// The value as a double the way the getters convert it (an int converts, a
// text is parsed as a number); a missing value reads as 0.
double numberAt(const kestrava::foundation::live::DeviceParam& param, int index)
{
    const auto& values = param.getValues();
    if (index < 0 || size_t(index) >= values.size())
        return 0.0;
    const juce::var& value = values[size_t(index)];
    if (value.isString())
        return value.toString().trim().getDoubleValue();
    return double(value);
}

} // namespace

std::optional<float> readFloat(const kestrava::foundation::live::DeviceParam& param, int index)
{
    const double number = numberAt(param, index);
    if (!std::isfinite(number))
        return std::nullopt;
    // Clamped while still a double, as narrowing first could turn a large finite number into
    // infinity.
    return float(std::clamp(number, -double(settingLimit), double(settingLimit)));
}

std::optional<int32_t> readInt(const kestrava::foundation::live::DeviceParam& param, int index)
{
    const auto& values = param.getValues();
    // A stored int needs no detour through double and no clamping.
    if (index >= 0 && size_t(index) < values.size() && values[size_t(index)].isInt())
        return int32_t(int(values[size_t(index)]));
    const double number = numberAt(param, index);
    if (!std::isfinite(number))
        return std::nullopt;
    const double truncated = std::trunc(number);
    // Both limits are exact as doubles, so the final cast stays in range: 3e9 gives 2147483647 and
    // -2.7 gives -2.
    constexpr double lowest = double(std::numeric_limits<int32_t>::lowest());
    constexpr double highest = double(std::numeric_limits<int32_t>::max());
    return int32_t(truncated < lowest ? lowest : truncated > highest ? highest : truncated);
}

} // namespace plugin_values
