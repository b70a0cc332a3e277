#include "installer/FolderInstall.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether a write to `path` stays inside `realRoot` (link-resolved): its
// folder, links resolved, lies inside, and the path is no link itself.
bool writesInside(const fs::path& path, const fs::path& realRoot)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status))
        return false;
    const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
    return !error && isWithin(parent, realRoot);
}

// A regular file's bytes and permissions, opened at both ends without
// following a link, so neither end can be swapped for one after it was looked at.
bool copyRegularFile(const fs::path& from, const fs::path& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    bool copied = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    const int out = copied ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                    info.st_mode & 07777)
                           : -1;
    copied = out >= 0;
    char buffer[65536];
    while (copied) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        copied = got > 0;
        for (ssize_t written = 0; copied && written < got;) {
            const ssize_t put = ::write(out, buffer + written, size_t(got - written));
            copied = put > 0;
            written += put;
        }
    }
    if (out >= 0 && ::close(out) != 0)
        copied = false;
    ::close(in);
    return copied;
}

// Copies the folder `from` into the existing folder `to`, which lies inside
// `realRoot`: files replace files of their name (never a folder of that
// name), folders are merged, depth first. Only regular files and folders are
// copied: a link, whether in the source or left in an earlier installation,
// could lead a later write out of the install. Stops at the first failure.
bool copyInto(const fs::path& from, const fs::path& to, const fs::path& realRoot)
{
    std::error_code error;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = to / it->path().filename();
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return false;
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            continue; // links, sockets, FIFOs and devices are no part of an installation
        if (!writesInside(target, realRoot))
            return false;
        if (fs::is_regular_file(status)) {
            if (fs::is_directory(fs::symlink_status(target, error)) || !copyRegularFile(it->path(), target))
                return false;
        } else {
            if (!fs::is_directory(fs::symlink_status(target, error)))
                fs::create_directory(target, error);
            // Found or made as a folder of its own, never a link to one.
            if (error || !fs::is_directory(fs::symlink_status(target, error)) ||
                !copyInto(it->path(), target, realRoot))
                return false;
        }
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
    const fs::path realBuilding = copied ? fs::canonical(building, error) : fs::path();
    copied = copied && !error;
    if (copied && fs::is_directory(fs::symlink_status(target, error)))
        copied = copyInto(target, building, realBuilding);
    if (copied)
        copied = copyInto(source, building, realBuilding);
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
