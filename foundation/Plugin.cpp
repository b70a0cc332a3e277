/*
 * Gives plugins modulator and reset hooks that do nothing, funnels single-value and list replies
 * into one send on the engine's current connection, and searches the bound image inputs for a tap
 * key.
 */
#include "foundation/Plugin.h"

#include "foundation/Connection.h"
#include "foundation/LiveEngineBase.h"

namespace kestrava::foundation {

void Plugin::setModulator(const juce::String&, const std::shared_ptr<live::DeviceModulator>&) {}

void Plugin::reset() {}

void Plugin::sendResponse(const std::string& key, float value)
{
    sendResponse(key, std::vector<juce::OSCArgument>{juce::OSCArgument(value)});
}

void Plugin::sendResponse(const std::string& key, const std::string& value)
{
    sendResponse(key, std::vector<juce::OSCArgument>{juce::OSCArgument(juce::String(value))});
}

void Plugin::sendResponse(const std::string& key, const std::vector<juce::OSCArgument>& values)
{
    if (Connection* connection = LiveEngineBase::getConnection())
        connection->sendResponse(id, key, values, false);
}

bool Plugin::usesTapKey(uint64_t key) const
{
    // The map is keyed by input name, so a key has to be looked for among the values.
    for (const auto& [name, used] : sidechains)
        if (used == key)
            return true;
    return false;
}

} // namespace kestrava::foundation
