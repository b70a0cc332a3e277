#pragma once
// Putting one of the assistant's folders into Live's library without ever
// leaving a half-installed folder or writing where it should not.
//
// An installation is built in a hidden temporary sibling of the target
// (what the target held first, then the source on top, so the user's own
// files in it stay), and only a complete copy is renamed into place. Only
// regular files and folders are copied: links, in the source or left in the
// earlier installation, are left out, never followed, and every write into
// the copy is checked to land inside it, links resolved. Writing and deleting
// happen only where the real (link-resolved) parent folder lies inside one of
// the allowed roots (the Wine prefix, the home folder).
// Main thread; blocks while it copies.
#include <filesystem>
#include <vector>

namespace kestrava::foundation {

using AllowedRoots = std::vector<std::filesystem::path>;

// Whether `target`'s parent, links resolved, lies inside one of the roots.
bool isInsideAllowedRoots(const std::filesystem::path& target, const AllowedRoots& roots);

// Copies the folder `source` to `target` (creating its parent); false, with
// `target` as it was, when anything fails.
bool installFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                   const AllowedRoots& roots);

// Deletes `target` with its contents when it exists, a link itself and not
// what it points to; failures are ignored.
void removeFolder(const std::filesystem::path& target, const AllowedRoots& roots);

} // namespace kestrava::foundation
