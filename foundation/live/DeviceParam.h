#pragma once
// A device's named parameter with its list of values (int, double or string
// vars), the only way plugins receive settings, and a device's named
// modulator. Held by shared pointer; a parameter stays the same object across
// value updates, so a plugin holding one sees new values. Main thread only.
#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

#include <memory>
#include <vector>

namespace kestrava::foundation::live {

class DeviceParam {
public:
    explicit DeviceParam(const juce::String& name) : name(name) {}

    juce::String getName() const { return name; }
    const std::vector<juce::var>& getValues() const { return values; }

    // The value at `index` converted as juce::var converts (a double truncates
    // to int, a string parses as a number), or the default when there is none.
    int getInt(int index, int defaultValue) const;
    float getFloat(int index, float defaultValue) const;
    double getDouble(int index, double defaultValue) const;
    juce::String getString(int index, const juce::String& defaultValue) const;
    juce::var getVar(int index, const juce::var& defaultValue) const;

    // Replaces the values by the message's arguments from `firstIndex` on:
    // int32 as int, float32 as double, strings as strings; other types skipped.
    void setValues(const juce::OSCMessage& message, int firstIndex);

    juce::String name;
    std::vector<juce::var> values;

private:
    const juce::var* at(int index) const;
};

enum class DeviceModulatorType : int32_t { NotSet = 0, Adsr = 1, Lfo = 2, Sidechain = 3 };

class DeviceModulator {
public:
    // "adsr", "lfo" or "sidechain"; any other text sets NotSet and throws
    // std::runtime_error.
    void setType(const juce::String& typeName);
    std::shared_ptr<DeviceParam> getOrCreateParam(const juce::String& name);

    std::vector<std::shared_ptr<DeviceParam>> params;
    DeviceModulatorType type = DeviceModulatorType::NotSet;
};

// Linear search by exact name; appends a new parameter on first mention.
std::shared_ptr<DeviceParam> getOrCreateParamIn(std::vector<std::shared_ptr<DeviceParam>>& params,
                                                const juce::String& name);

} // namespace kestrava::foundation::live
