#pragma once
// The arithmetic of the control panel's placement and of its output-window
// fields, apart from any window so that it can be checked on its own. All
// rectangles are in JUCE's global coordinates (logical pixels, origin at the
// top left of the virtual desktop, y growing downwards).
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace PanelGeometry {

// The output-window fields: the picture's (the window content's) left edge
// and its top measured from the top of the primary screen, and its size.
struct WindowFields {
    int x = 0, y = 0, width = 0, height = 0;
};

WindowFields fieldsFromWindow(juce::Rectangle<int> content, int primaryScreenTop);
juce::Rectangle<int> windowFromFields(const WindowFields& fields, int primaryScreenTop);

// Keeps a window on the screens: no larger than the box around all of them,
// and, unless enough of it (`grab` pixels each way, or all of a smaller
// window) lies on one screen, moved within the screen nearest to it. Without
// screens it is left as it is.
juce::Rectangle<int> keepOnScreens(juce::Rectangle<int> window, const std::vector<juce::Rectangle<int>>& screens,
                                   int grab = 48);

// Top-left corner for a panel of `size` opened at the pointer on `screen`: at
// the pointer, pushed left and up as far as needed to stay on that screen
// (and never past its left or top edge).
juce::Point<int> placeAtPointer(juce::Point<int> pointer, juce::Point<int> size, juce::Rectangle<int> screen);

} // namespace PanelGeometry
