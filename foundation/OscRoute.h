#pragma once
// A route handles the messages of one OSC address: the Connection hands it
// every queued message whose address equals the route's, with the LiveState
// the message applies to and the core object's listener. Routes change the
// mirrored set only through the model. Owned by the Connection; main thread.
//
// The readers below never read past a message's end and read an argument of
// another type as 0, 0.0 or the empty string, because every message comes
// from the network.
#include "foundation/LiveStateChangedListener.h"

#include <juce_osc/juce_osc.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrava::foundation {

namespace live {
class LiveState;
}

class OscRoute {
public:
    explicit OscRoute(const juce::String& address) : address(address) {}
    virtual void handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                        const juce::OSCMessage& message) = 0;
    virtual ~OscRoute() = default;

    const juce::String& getAddress() const { return address; }

protected:
    juce::String address;
};

namespace oscargs {

// A string's bytes without a call (JUCE keeps its strings in UTF-8), and
// equality with a literal byte by byte: JUCE's own comparison decodes
// character by character, which shows when a refresh brings tens of
// thousands of messages.
static_assert(JUCE_STRING_UTF_TYPE == 8, "strings are compared as UTF-8 bytes");
inline const char* utf8(const juce::String& text) { return text.getCharPointer().getAddress(); }
inline bool is(const juce::String& text, const char* literal) { return std::strcmp(utf8(text), literal) == 0; }

inline bool isOneOf(const juce::String& text, std::initializer_list<const char*> literals)
{
    for (const char* literal : literals)
        if (is(text, literal))
            return true;
    return false;
}

inline bool isInt(const juce::OSCMessage& m, int i) { return i < m.size() && m[i].isInt32(); }
inline bool isFloat(const juce::OSCMessage& m, int i) { return i < m.size() && m[i].isFloat32(); }
inline bool isString(const juce::OSCMessage& m, int i) { return i < m.size() && m[i].isString(); }

inline int32_t getInt(const juce::OSCMessage& m, int i) { return isInt(m, i) ? m[i].getInt32() : 0; }
inline float getFloat(const juce::OSCMessage& m, int i) { return isFloat(m, i) ? m[i].getFloat32() : 0.0f; }
inline juce::String getString(const juce::OSCMessage& m, int i) { return isString(m, i) ? m[i].getString() : juce::String(); }
// An int32 or float32 as float.
inline float getNumber(const juce::OSCMessage& m, int i) { return isInt(m, i) ? float(m[i].getInt32()) : getFloat(m, i); }
// True when the message carries at least `count` values from `first` on.
inline bool hasValues(const juce::OSCMessage& m, int first, int count) { return m.size() >= first + count; }
// The same, with a diagnostic line on standard output when they are missing.
bool hasValuesOrSay(const juce::OSCMessage& m, int first, int count);
// [0] float32, [1] float32, [2] int32, [3] string, as objects are reported;
// otherwise a diagnostic line naming the kind of object.
bool isObjectMessageOrSay(const juce::OSCMessage& m, const char* kind);

// Every argument from `first` on as a Live id (int32 widened with its sign;
// other types read 0, which ends the list for the model).
inline std::vector<int64_t> idList(const juce::OSCMessage& m, int first)
{
    std::vector<int64_t> ids;
    for (int i = first; i < m.size(); ++i)
        ids.push_back(getInt(m, i));
    return ids;
}

} // namespace oscargs

// The property names a route knows, each found with one hash look-up instead
// of a comparison per name: the busy routes see tens of thousands of
// messages in a refresh.
template <typename Property>
class PropertyNames {
public:
    PropertyNames(std::initializer_list<std::pair<const char*, Property>> names)
    {
        for (const auto& [name, property] : names)
            table.emplace(name, property);
    }
    std::optional<Property> find(const juce::String& name) const
    {
        auto found = table.find(std::string_view(oscargs::utf8(name)));
        return found == table.end() ? std::nullopt : std::optional<Property>(found->second);
    }

private:
    std::unordered_map<std::string_view, Property> table;
};

} // namespace kestrava::foundation
