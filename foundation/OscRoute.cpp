#include "foundation/OscRoute.h"

#include "foundation/LinkUtils.h"

#include <iostream>

namespace kestrava::foundation::oscargs {

bool hasValuesOrSay(const juce::OSCMessage& m, int first, int count)
{
    if (hasValues(m, first, count))
        return true;
    std::cout << "Missing values in OSC message: " << oscArgumentsToString(m) << '\n';
    return false;
}

bool isObjectMessageOrSay(const juce::OSCMessage& m, const char* kind)
{
    if (m.size() >= 4 && m[0].isFloat32() && m[1].isFloat32() && m[2].isInt32() && m[3].isString())
        return true;
    std::cout << "Invalid message types for " << kind << " message: needs time, beat, id, field name and value: "
              << oscArgumentsToString(m) << '\n';
    return false;
}

} // namespace kestrava::foundation::oscargs
