/*
 * Tests the key code first, so that shift does not hide the space bar, then lets the modifiers
 * decide the name.
 */
#include "Lumaweave/LiveKeyEvent.h"

std::optional<juce::String> liveKeyEventName(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey)
        return std::nullopt;
    const auto modifiers = key.getModifiers();
    if (modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return std::nullopt;
    return juce::String(modifiers.isShiftDown() ? "shift-space" : "space");
}
