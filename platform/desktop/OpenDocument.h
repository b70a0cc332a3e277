#pragma once
// Opens a file or a web page with the desktop's default application for it,
// as a double click in the file manager or a link in a mail would. The opener
// ("xdg-open", found on PATH) is started directly with the path or address as
// its one argument: no shell ever parses it. Each returns at once; false when
// the argument is refused or the opener could not be started. Any thread.
#include <string>

namespace platform {

// `path` must be absolute.
bool openDocument(const std::string& path);

// `address` must be an http:// or https:// address (letter case aside) with
// no blank or control character in it: anything else could make the opener
// run a program or read a local file.
bool openWebPage(const std::string& address);

} // namespace platform
