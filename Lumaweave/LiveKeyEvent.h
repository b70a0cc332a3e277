#pragma once
// The output window's keys that belong to Live: the space bar and shift-space
// are sent to the control surface as "/kestrava/keyevent" with the name given
// here ("space", "shift-space"). Every other key, also space with Ctrl, Alt or
// the command key, gives no name and is left to the application (its
// shortcuts such as Ctrl+Q must keep working). Any thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

std::optional<juce::String> liveKeyEventName(const juce::KeyPress& key);
