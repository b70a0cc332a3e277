/*
 * Stores parameter values from OSC messages and converts them on reading, so a caller asks for the
 * type it wants and gives a default for a missing index. The parameter list keeps its objects in
 * order in items and by name in byName; adding and clearing must touch both.
 */
#include "foundation/live/DeviceParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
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
        // Both limits are exact as doubles, so the cast stays in range: 3e9 reads as 2147483647,
        // and 1.9 is cut to 1.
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
    // Cleared first so that a shorter message leaves no old values behind. Other argument types
    // are skipped and later ones move up: 1, a blob, 0.5 gives two values, with 0.5 at index 1.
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
        // Reset before the throw, so a caller that catches it does not go on with the previous
        // type.
        type = DeviceModulatorType::NotSet;
        throw std::runtime_error(("Unknown Device Modulator type " + typeName).toStdString());
    }
}

std::shared_ptr<DeviceParam> DeviceModulator::getOrCreateParam(const juce::String& name)
{
    return params.getOrCreate(name);
}

size_t DeviceParamList::Bytes::operator()(const juce::String& s) const
{
    // Must hash the same bytes the comparison below looks at, or equal names could get different
    // hashes. Case counts in both.
    return std::hash<std::string_view>()(s.toRawUTF8());
}

bool DeviceParamList::Bytes::operator()(const juce::String& a, const juce::String& b) const
{
    return std::strcmp(a.toRawUTF8(), b.toRawUTF8()) == 0;
}

std::shared_ptr<DeviceParam> DeviceParamList::getOrCreate(const juce::String& name)
{
    auto& found = byName[name];
    if (found == nullptr) {
        found = std::make_shared<DeviceParam>(name);
        items.push_back(found);
    }
    return found;
}

void DeviceParamList::push_back(std::shared_ptr<DeviceParam> param)
{
    // Done before param is moved from. try_emplace keeps the first entry for a name: a second
    // parameter named alike joins items, but getOrCreate goes on returning the first.
    byName.try_emplace(param->name, param);
    items.push_back(std::move(param));
}

// A parameter still held elsewhere lives on, but getOrCreate then makes a new one under its name.
void DeviceParamList::clear()
{
    items.clear();
    byName.clear();
}

} // namespace kestrava::foundation::live
