#pragma once
// Pure helpers of the live link: message text for error lines, Live's launch
// quantisation names, a linear range map and dotted version comparison.
// Main thread (they keep no state, so any thread is safe).
#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

namespace kestrava::foundation {

// The address followed by each int32, float32 and string argument after a blank.
juce::String oscArgumentsToString(const juce::OSCMessage& message);

// Beats of one of Live's "clip_trigger_quantization" names; 0 for any other.
float quantizationToBeats(const juce::String& name);

// Linear map without clamping; callers pass distinct input bounds.
float mapRange(float inLow, float inHigh, float outLow, float outHigh, float value);

// Compare major, minor and patch numerically; later parts are ignored.
bool versionLessOrEqual(const juce::String& a, const juce::String& b);
bool sameMajorVersion(const juce::String& a, const juce::String& b);

} // namespace kestrava::foundation
