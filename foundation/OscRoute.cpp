/*
 * Checks a message's length or leading types before a route reads it, and reports a failed check
 * with the message's text through a line budget, so a flood of malformed messages cannot flood the
 * output.
 */
#include "foundation/OscRoute.h"

#include "foundation/LinkUtils.h"
#include "foundation/Log.h"

namespace kestrava::foundation::oscargs {

bool hasValuesOrSay(const juce::OSCMessage& m, int first, int count)
{
    if (hasValues(m, first, count))
        return true;
    diagnosticOf("Missing values in OSC message") << "Missing values in OSC message: " << oscArgumentsToString(m);
    return false;
}

bool isObjectMessageOrSay(const juce::OSCMessage& m, const char* kind)
{
    // The size is tested first, so the indexing after it stays inside the message.
    if (m.size() >= 4 && m[0].isFloat32() && m[1].isFloat32() && m[2].isInt32() && m[3].isString())
        return true;
    diagnosticOf("Invalid message types") << "Invalid message types for " << kind
                                          << " message: needs time, beat, id, field name and value: "
                                          << oscArgumentsToString(m);
    return false;
}

} // namespace kestrava::foundation::oscargs
