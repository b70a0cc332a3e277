#include "installer/FolderInstall.h"

#include <juce_core/juce_core.h>

namespace fs = std::filesystem;

namespace kestrava::foundation {
namespace {

bool isWithin(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

fs::path uniqueSibling(const fs::path& target, const char* what)
{
    return target.parent_path() /
           ("." + target.filename().string() + "." + what + "-" + juce::Uuid().toString().substring(0, 12).toStdString());
}

// Copies the folder `from` into the existing folder `to`: files replace files
// of their name (never a folder of that name), links are copied as links,
// folders are merged, depth first. Stops at the first failure.
bool copyInto(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = to / it->path().filename();
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return false;
        if (fs::is_symlink(status)) {
            fs::remove(target, error);
            fs::copy_symlink(it->path(), target, error);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
        } else if (fs::is_directory(status)) {
            if (!fs::is_directory(fs::symlink_status(target, error)))
                fs::create_directory(target, error);
            if (!error && !copyInto(it->path(), target))
                return false;
        }
        // Sockets, FIFOs and devices are no part of an installation: skipped.
        if (error)
            return false;
    }
    return !error;
}

} // namespace

bool isInsideAllowedRoots(const fs::path& target, const AllowedRoots& roots)
{
    std::error_code error;
    const fs::path parent = fs::weakly_canonical(target.parent_path(), error);
    if (error || target.filename().empty() || target.filename() == "." || target.filename() == "..")
        return false;
    for (const auto& root : roots) {
        const fs::path real = fs::weakly_canonical(root, error);
        if (!error && !root.empty() && isWithin(parent, real))
            return true;
    }
    return false;
}

bool installFolder(const fs::path& source, const fs::path& target, const AllowedRoots& roots)
{
    std::error_code error;
    if (!fs::is_directory(source, error) || !isInsideAllowedRoots(target, roots))
        return false;
    fs::create_directories(target.parent_path(), error);
    // The parent may only now exist: check again where it really is.
    if (error || !isInsideAllowedRoots(target, roots))
        return false;

    const fs::path building = uniqueSibling(target, "installing");
    bool copied = fs::create_directory(building, error) && !error;
    if (copied && fs::is_directory(fs::symlink_status(target, error)))
        copied = copyInto(target, building);
    if (copied)
        copied = copyInto(source, building);
    if (!copied) {
        fs::remove_all(building, error);
        return false;
    }

    const bool replacing = fs::exists(fs::symlink_status(target, error));
    const fs::path previous = uniqueSibling(target, "previous");
    if (replacing) {
        fs::rename(target, previous, error);
        if (error) {
            fs::remove_all(building, error);
            return false;
        }
    }
    fs::rename(building, target, error);
    if (error) {
        std::error_code ignored;
        if (replacing)
            fs::rename(previous, target, ignored);
        fs::remove_all(building, ignored);
        return false;
    }
    if (replacing)
        fs::remove_all(previous, error);
    return true;
}

void removeFolder(const fs::path& target, const AllowedRoots& roots)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error)) && isInsideAllowedRoots(target, roots))
        fs::remove_all(target, error);
}

} // namespace kestrava::foundation
