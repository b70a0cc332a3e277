#pragma once
// Whether JUCE's XML parser may read a text from outside. XmlDocument
// recurses once per nesting level and builds the whole tree before anyone can
// look at its depth, so a file of deep nesting overflows the stack: check
// here first. Pure function, any thread; linear in the text, no allocation.
#include <string_view>

namespace platform {

// True when the elements XmlDocument would build from the UTF-8 `text` (from
// its start to its end or its first NUL, a byte-order mark removed) nest at
// most `limit` deep, the document element being depth 1. The scan follows
// JUCE's own reading (comments, processing instructions, CDATA, quoted
// attribute values, character references, its DOCTYPE skip and its recovery
// from errors), so text that only looks like a tag never counts and a tag
// JUCE opens always does. What it cannot count answers false: a reference to
// a named entity, which JUCE would parse again as elements, a non-ASCII
// character inside a tag, where JUCE's reading depends on the locale, and
// text after a processing instruction inside an element, on which JUCE's
// reading never ends.
bool xmlNestsWithin(std::string_view text, int limit);

} // namespace platform
