#include "foundation/live/DeviceParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kestrava::foundation::live {

const juce::var* DeviceParam::at(int index) const
{
    if (index < 0 || size_t(index) >= values.size())
        return nullptr;
    return &values[size_t(index)];
}

int DeviceParam::getInt(int index, int defaultValue) const
{
    const juce::var* value = at(index);
    if (value == nullptr)
        return defaultValue;
    if (value->isDouble()) {
        // A float from the peer may be NaN or far beyond int: converting
        // those is undefined, so they read as the default or the nearest int.
        const double number = *value;
        if (std::isnan(number))
            return defaultValue;
        constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
        return int(std::clamp(number, lowest, highest));
    }
    return int(*value);
}

float DeviceParam::getFloat(int index, float defaultValue) const
{
    const juce::var* value = at(index);
    return value != nullptr ? float(*value) : defaultValue;
}

double DeviceParam::getDouble(int index, double defaultValue) const
{
    const juce::var* value = at(index);
    return value != nullptr ? double(*value) : defaultValue;
}

juce::String DeviceParam::getString(int index, const juce::String& defaultValue) const
{
    const juce::var* value = at(index);
    return value != nullptr ? value->toString() : defaultValue;
}

juce::var DeviceParam::getVar(int index, const juce::var& defaultValue) const
{
    const juce::var* value = at(index);
    return value != nullptr ? *value : defaultValue;
}

void DeviceParam::setValues(const juce::OSCMessage& message, int firstIndex)
{
    values.clear();
    for (int i = std::max(firstIndex, 0); i < message.size(); ++i) {
        const juce::OSCArgument& argument = message[i];
        if (argument.isInt32())
            values.emplace_back(int(argument.getInt32()));
        else if (argument.isFloat32())
            values.emplace_back(double(argument.getFloat32()));
        else if (argument.isString())
            values.emplace_back(argument.getString());
    }
}

void DeviceModulator::setType(const juce::String& typeName)
{
    if (typeName == "adsr")
        type = DeviceModulatorType::Adsr;
    else if (typeName == "lfo")
        type = DeviceModulatorType::Lfo;
    else if (typeName == "sidechain")
        type = DeviceModulatorType::Sidechain;
    else {
        type = DeviceModulatorType::NotSet;
        throw std::runtime_error(("Unknown Device Modulator type " + typeName).toStdString());
    }
}

std::shared_ptr<DeviceParam> DeviceModulator::getOrCreateParam(const juce::String& name)
{
    return getOrCreateParamIn(params, name);
}

std::shared_ptr<DeviceParam> getOrCreateParamIn(std::vector<std::shared_ptr<DeviceParam>>& params,
                                                const juce::String& name)
{
    // Bytewise: JUCE's own comparison decodes each character, and a refresh
    // looks up tens of thousands of parameters.
    const char* wanted = name.getCharPointer().getAddress();
    for (const auto& param : params)
        if (std::strcmp(param->name.getCharPointer().getAddress(), wanted) == 0)
            return param;
    return params.emplace_back(std::make_shared<DeviceParam>(name));
}

} // namespace kestrava::foundation::live
