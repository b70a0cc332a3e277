#pragma once
// A device's named parameter with its list of values (int, double or string
// vars), the only way plugins receive settings, and a device's named
// modulator. Held by shared pointer; a parameter stays the same object across
// value updates, so a plugin holding one sees new values. Main thread only.
#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

#include <memory>
#include <unordered_map>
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

// A device's or modulator's parameters in the order of their first mention,
// found by name in constant time: a refresh names every parameter of a device
// once, and a device may have thousands.
class DeviceParamList {
public:
    using Items = std::vector<std::shared_ptr<DeviceParam>>;

    // The parameter of exactly that name (case-sensitive); appended when new.
    std::shared_ptr<DeviceParam> getOrCreate(const juce::String& name);
    // Appends; while an earlier parameter has the same name, that one is found.
    void push_back(std::shared_ptr<DeviceParam> param);
    void clear();

    Items::const_iterator begin() const { return items.begin(); }
    Items::const_iterator end() const { return items.end(); }
    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    const std::shared_ptr<DeviceParam>& operator[](size_t index) const { return items[index]; }
    const std::shared_ptr<DeviceParam>& back() const { return items.back(); }

private:
    // Bytewise: JUCE's own hash and comparison decode each character.
    struct Bytes {
        size_t operator()(const juce::String& s) const;
        bool operator()(const juce::String& a, const juce::String& b) const;
    };
    Items items;
    std::unordered_map<juce::String, std::shared_ptr<DeviceParam>, Bytes, Bytes> byName;
};

enum class DeviceModulatorType : int32_t { NotSet = 0, Adsr = 1, Lfo = 2, Sidechain = 3 };

class DeviceModulator {
public:
    // "adsr", "lfo" or "sidechain"; any other text sets NotSet and throws
    // std::runtime_error.
    void setType(const juce::String& typeName);
    std::shared_ptr<DeviceParam> getOrCreateParam(const juce::String& name);

    DeviceParamList params;
    DeviceModulatorType type = DeviceModulatorType::NotSet;
};

} // namespace kestrava::foundation::live
