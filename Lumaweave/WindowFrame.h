#pragma once
// The output window's stored frame, fitted to the screens before it is used:
// the settings file is outside input, and a frame far larger than every
// screen made the window, its GL surface and the first frame fail at every
// start. JUCE writes "x y w h" ("fs " before it while full screen) and, under
// a window manager on X11, the frame's extents after it: "x y w h frame t l b r".
#include <juce_graphics/juce_graphics.h>

// The stored text with its rectangle fitted into `screens` (the union of the
// displays' user areas): no larger, and on screen, the window manager's frame
// included; the frame's extents are kept for JUCE to place the window by.
// Empty when the text holds no usable rectangle (the caller then keeps its
// default frame).
juce::String fitWindowFrame(const juce::String& stored, juce::Rectangle<int> screens);
