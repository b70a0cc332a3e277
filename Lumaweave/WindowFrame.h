#pragma once
// The output window's stored frame, as JUCE writes it ("x y w h", "fs "
// before it while full screen), fitted to the screens before it is used: the
// settings file is outside input, and a frame far larger than every screen
// made the window, its GL surface and the first frame fail at every start.
#include <juce_graphics/juce_graphics.h>

// The stored text with its rectangle fitted into `screens` (the union of the
// displays' user areas): no larger, and on screen. Empty when the text holds
// no usable rectangle (the caller then keeps its default frame).
juce::String fitWindowFrame(const juce::String& stored, juce::Rectangle<int> screens);
