#pragma once
// Opens a file with the desktop's default application for it, as a double
// click in the file manager would. The opener ("xdg-open", found on PATH) is
// started directly with the path as its one argument: no shell ever parses
// the path. Returns at once; false when the opener could not be started.
// Any thread.
#include <string>

namespace platform {

bool openDocument(const std::string& path);

} // namespace platform
