#pragma once
// Finding a clip's media file when the path Live reported does not exist here:
// by its file name, in the folder tree the user chose as "File Search Path".
// The answer for a name is remembered until the search folder changes, so a
// clip asked for every frame costs one walk of the tree, not one per frame. A
// remembered find is checked again (one status call) before it is handed out;
// a remembered failure holds for notFoundRetrySeconds, after which the tree is
// walked again, so a file copied into the folder later is found.
// assetsSearchPath is written and read on the message thread only; the
// two-argument findContent may be called from any thread.
#include "foundation/GlobalSettings.h" // assetsSearchPath: the search folder, UTF-8; empty means none
#include "foundation/Log.h"

#include <cstddef>
#include <string>

inline constexpr double notFoundRetrySeconds = 2.0;
// Lines about missing or unloadable media files shown per 5 s, for each kind;
// then one line says more were held back.
inline constexpr size_t consoleLinesPerWindow = kestrava::foundation::LineBudget::defaultLines;

// True for ".jpg", ".jpeg", ".png" and their upper-case spellings only.
bool isImageFile(const std::string& path);

// Full path of the first file or folder named like the last element of `path`
// (backslashes taken as separators) found under the search folder; empty after
// a console error when there is none. Errors of the walk itself (a folder that
// cannot be read) are thrown as std::runtime_error.
std::string findContent(const std::string& path);
std::string findContent(const std::string& path, const std::string& searchFolder);
