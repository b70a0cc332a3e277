#pragma once
// The reading rules of device parameter values shared by the built-in
// effects: the value at an index converted to float, int or flag, 0 when the
// value is missing.
//
// Values come from the network, so a reading may be refused: a number that is
// not finite (or a text that reads as one) leaves the setting as it was. A
// float is held to +-settingLimit, far beyond what any device sends, so that
// products of a few settings stay finite in a shader. An int is taken from a
// fractional or huge finite number without undefined behaviour (truncated,
// then held to the int range). Main thread only.
#include "foundation/live/DeviceParam.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plugin_values {

constexpr float settingLimit = 1.0e6f;

std::optional<float> readFloat(const kestrava::foundation::live::DeviceParam& param, int index = 0);
std::optional<int32_t> readInt(const kestrava::foundation::live::DeviceParam& param, int index = 0);

// Store a reading in a setting unless it was refused.
inline void assignFloat(float& setting, const kestrava::foundation::live::DeviceParam& param, int index = 0)
{
    if (const auto value = readFloat(param, index))
        setting = *value;
}
// Sent in percent, stored as a fraction.
inline void assignPercent(float& setting, const kestrava::foundation::live::DeviceParam& param, int index = 0)
{
    if (const auto value = readFloat(param, index))
        setting = *value / 100.0f;
}
inline void assignInt(int32_t& setting, const kestrava::foundation::live::DeviceParam& param, int index = 0)
{
    if (const auto value = readInt(param, index))
        setting = *value;
}
// Flag (non-zero): an int, true when it is not 0.
inline void assignFlagNonZero(bool& setting, const kestrava::foundation::live::DeviceParam& param, int index = 0)
{
    if (const auto value = readInt(param, index))
        setting = *value != 0;
}
// Flag (one): an int, true only when it is exactly 1.
inline void assignFlagOne(bool& setting, const kestrava::foundation::live::DeviceParam& param, int index = 0)
{
    if (const auto value = readInt(param, index))
        setting = *value == 1;
}

} // namespace plugin_values
