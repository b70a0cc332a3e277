#pragma once
// The product version ("11.3.4") of a Windows program file, from the fixed
// part of its version resource: the first three of its four numbers. Every
// offset and length read from the file is checked against the file, so a
// damaged or hostile file gives an empty text. Reads a few kilobytes with
// seeks, whatever the program's size. Any thread.
#include <filesystem>
#include <string>

namespace platform {

std::string executableProductVersion(const std::filesystem::path& file);

} // namespace platform
