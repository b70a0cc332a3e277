#pragma once
// The application's bundle resources: the "Resources" folder next to the
// running executable. Any thread.
#include <juce_core/juce_core.h>

namespace platform {

inline juce::File applicationResourcesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("Resources");
}

} // namespace platform
