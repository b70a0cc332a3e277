#pragma once
// Reads an XML property list whose top element is a dictionary into named
// values: <true/> and <false/> become bools, <integer> an int64, <real> a
// double, <string> a String, <array> and <dict> a var array and a
// DynamicObject. The file comes from outside: an entry that cannot be read is
// left out and named in `problems`; nothing is thrown. Any thread.
#include <juce_core/juce_core.h>

namespace platform {

struct PropertyList {
    juce::NamedValueSet values;
    juce::StringArray problems;

    static PropertyList parse(const juce::String& xmlText);
    static PropertyList read(const juce::File& file);
};

} // namespace platform
