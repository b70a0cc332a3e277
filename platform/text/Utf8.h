#pragma once
// Text that comes from outside the process (other programs' node names, card
// names, command lines, files, directory entries) made valid UTF-8 where it
// enters. JUCE sizes a string by decoding it but may copy it byte by byte, so
// a stray continuation byte or an overlong form handed to juce::String can
// write past its buffer: every such byte sequence goes through here first.
//
// Invalid sequences (stray or missing continuation bytes, overlong forms,
// surrogates, code points past U+10FFFF, bytes F5 to FF) become U+FFFD, one
// for each maximal invalid part, as the Unicode standard recommends; so does
// a NUL byte, which would silently end the text in JUCE. A cut to
// a byte bound falls on a character boundary. Pure functions, any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `bytes` as valid UTF-8 of at most `maxBytes` bytes.
std::string validUtf8(std::string_view bytes, size_t maxBytes = std::string::npos);
// A NUL-terminated C string from outside, read no further than `maxBytes` (and
// one character beyond, to cut on a boundary).
std::string validUtf8(const char* text, size_t maxBytes);
// Whether `bytes` is valid UTF-8 without any change.
bool isValidUtf8(std::string_view bytes);

} // namespace platform
