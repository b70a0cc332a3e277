#pragma once
// Opens a file or a web page with the desktop's default application for it,
// as a double click in the file manager or a link in a mail would. The opener
// ("xdg-open", found on PATH) is started directly with the path or address as
// its one argument: no shell ever parses it. Each returns at once; false when
// the argument is refused or the opener could not be started. Once the opener
// has ended, `finished` (when given) learns whether it succeeded: it fails
// where no application can open the argument (a desktop with no web
// browser). `finished` runs on a thread of its own. Any thread.
#include <functional>
#include <string>

namespace platform {

using OpenerFinished = std::function<void(bool opened)>;

// `path` must be absolute.
bool openDocument(const std::string& path, OpenerFinished finished = {});

// `address` must be an http:// or https:// address (letter case aside) with
// no blank or control character in it: anything else could make the opener
// run a program or read a local file.
bool openWebPage(const std::string& address, OpenerFinished finished = {});

} // namespace platform
