#pragma once
// The reading rules of device parameter values under the declared parameters
// (DeclaredParameters.h): the value at an index converted to float or int, 0
// when the value is missing.
//
// Values come from the network, so a reading may be refused: a number that is
// not finite (or a text that reads as one) leaves the setting as it was. A
// float is held to +-settingLimit, far beyond what any device sends, so that
// products of a few settings stay finite in a shader. An int is taken from a
// fractional or huge finite number without undefined behaviour (truncated,
// then held to the int range). Main thread only.
#include "foundation/live/DeviceParam.h"

#include <cstdint>
#include <optional>

namespace plugin_values {

constexpr float settingLimit = 1.0e6f;

std::optional<float> readFloat(const kestrava::foundation::live::DeviceParam& param, int index = 0);
std::optional<int32_t> readInt(const kestrava::foundation::live::DeviceParam& param, int index = 0);

} // namespace plugin_values
