#pragma once
// Reading the files of Live's and of the bundle's: every one of them is
// outside input, so each read is bounded, refuses anything but a regular
// file (a FIFO or a device would block or never end) and never throws.
// Any thread; no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrava::foundation::live_files {

// The whole file when it is a regular file of at most `maxBytes`; empty
// otherwise (missing, unreadable, too big, not a file).
std::optional<std::string> readBounded(const std::filesystem::path& file, std::uintmax_t maxBytes);

// The text of a small version file, the empty text when it cannot be read.
std::string readVersionText(const std::filesystem::path& file);

// The "Value" of ContentLibrary/UserLibrary/LibraryProject/ProjectPath below
// the root of Library.cfg's text (an absent attribute gives the empty text);
// empty when the text is not XML of that shape.
std::optional<std::string> libraryProjectPath(const std::string& libraryCfg);

// The integer at the start of a text (leading blanks skipped), 0 without one.
long long leadingInteger(const std::string& text);

// Whether the bytes hold the control surface's name as Live's preferences
// store it: a UTF-16 zero unit, then the name in UTF-16 little-endian.
bool containsSurfaceName(const std::string& bytes, const std::string& asciiName);

} // namespace kestrava::foundation::live_files
