/*
 * Searches a process table for Live under Wine and maps Windows paths onto the prefix's folders.
 * findRunningLives tests the program argument first and reads the environment only for a matching
 * name; the environment gives the prefix, which is needed to find the program file before its
 * version can be checked. windowsToUnixPath and roamingAppData both resolve names through
 * childIgnoringCase, so their results depend on what is on disk at the time of the call.
 */
#include "platform/live/WineLive.h"

#include "platform/live/ExecutableVersion.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

// A command line or an environment is far smaller; the bound keeps a strange
// process from costing more.
constexpr std::streamsize maxProcFileBytes = 1 << 20;

std::optional<std::string> readProcFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // /proc files report no size: read in small pieces up to the bound.
    std::string bytes;
    char piece[4096];
    while (static_cast<std::streamsize>(bytes.size()) < maxProcFileBytes) {
        in.read(piece, sizeof piece);
        // The last piece is usually short and puts the stream in a failed state, but gcount still
        // tells how much arrived, so the bytes are added before the state is tested.
        bytes.append(piece, static_cast<size_t>(in.gcount()));
        if (!in)
            break;
    }
    return bytes;
}

// A NUL ends a part, so "a\0b\0" gives two parts and no empty third. Empty parts in between are
// kept, so that arguments keep their positions.
std::vector<std::string> splitAtNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string lower(std::string text)
{
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is required: "C:file" is relative to the drive's current folder and gives false.
bool isWindowsAbsolute(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

std::string environmentValue(const std::vector<std::string>& environment, const std::string& name)
{
    // With the "=" in the key, "HOME" does not match an entry such as "HOMEPAGE=x". An unset
    // variable and an empty one both give empty text.
    const std::string key = name + "=";
    for (const auto& entry : environment)
        if (entry.compare(0, key.size(), key) == 0)
            return entry.substr(key.size());
    return {};
}

fs::path ownHome()
{
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

std::string ownUserName()
{
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_name != nullptr)
        return user->pw_name;
    return {};
}

// The entry of `folder` named `name`, compared without regard to case when
// no entry has exactly that name.
fs::path childIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code error;
    // symlink_status does not follow links, so a link with the exact name counts even when its
    // target is missing.
    if (fs::exists(fs::symlink_status(folder / name, error)))
        return folder / name;
    const std::string wanted = lower(name);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (lower(it->path().filename().string()) == wanted)
            return it->path();
    return folder / name;
}

// What the process runs: its first argument, or the one after Wine's loader
// when Wine did not put the Windows program's path in its place.
std::string programArgument(const std::vector<std::string>& arguments)
{
    static const char* const loaders[] = {"wine", "wine64", "wine-preloader", "wine64-preloader", "wineloader"};
    if (arguments.empty())
        return {};
    // Only the base name is compared, so "/usr/bin/wine64" counts as a loader and the next
    // argument is the program.
    const std::string first = baseName(arguments[0]);
    for (const char* loader : loaders)
        if (first == loader)
            return arguments.size() > 1 ? arguments[1] : std::string();
    return arguments[0];
}

} // namespace

bool isLiveExecutableName(const std::string& argument)
{
    // "ableton live " <major> " " <edition> ".exe"
    const std::string name = lower(baseName(argument));
    const std::string start = "ableton live ", end = ".exe";
    // Requiring more than both lengths together keeps the start and the end from overlapping in a
    // short name, and leaves at least one character between them.
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string rest = name.substr(start.size(), name.size() - start.size() - end.size());
    // For "ableton live 11 suite.exe" the rest is "11 suite" and the space is at 2. A second space
    // would fail the letter test, so the edition is a single word.
    const size_t space = rest.find(' ');
    if (space == 0 || space == std::string::npos || space + 1 == rest.size())
        return false;
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    const auto isLetter = [](unsigned char c) { return std::isalpha(c) != 0; };
    return std::all_of(rest.begin(), rest.begin() + long(space), isDigit) &&
           std::all_of(rest.begin() + long(space) + 1, rest.end(), isLetter);
}

fs::path windowsToUnixPath(const fs::path& prefix, const std::string& windowsPath)
{
    if (!isWindowsAbsolute(windowsPath))
        return {};
    const char drive = char(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    fs::path result = prefix / "dosdevices" / (std::string(1, drive) + ":");
    // Starts behind the drive, colon and slash. Doubled or trailing slashes give empty parts,
    // which are skipped.
    size_t start = 3;
    while (start <= windowsPath.size()) {
        size_t end = windowsPath.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = windowsPath.size();
        const std::string part = windowsPath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        // Below a part that does not exist there is nothing to list, so the remaining parts are
        // appended as written.
        result = childIgnoringCase(result, part);
    }
    return result;
}

fs::path roamingAppData(const WineLive& live)
{
    const fs::path profile = childIgnoringCase(live.prefix / "drive_c" / "users", live.userName);
    std::error_code error;
    const fs::path roaming = childIgnoringCase(childIgnoringCase(profile, "AppData"), "Roaming");
    if (fs::is_directory(roaming, error))
        return roaming;
    const fs::path older = childIgnoringCase(profile, "Application Data");
    // When neither folder exists, the newer layout's path is returned, so a result does not prove
    // that the folder is there.
    return fs::is_directory(older, error) ? older : roaming;
}

std::vector<WineLive> findRunningLives(const fs::path& procRoot)
{
    std::vector<int> pids;
    std::error_code error;
    for (fs::directory_iterator it(procRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Nine digits at most keep stoi within a 32-bit int.
        if (!name.empty() && name.size() < 10 &&
            std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            pids.push_back(std::stoi(name));
    }
    std::sort(pids.begin(), pids.end());

    std::vector<WineLive> lives;
    for (const int pid : pids) {
        const fs::path process = procRoot / std::to_string(pid);
        const auto commandLine = readProcFile(process / "cmdline");
        // A process may end between the listing and this read; it is then skipped and the search
        // goes on.
        if (!commandLine)
            continue;
        const auto arguments = splitAtNul(*commandLine);
        const std::string program = programArgument(arguments);
        if (!isLiveExecutableName(program))
            continue;
        const auto environ = readProcFile(process / "environ");
        if (!environ)
            continue;
        const auto environment = splitAtNul(*environ);

        WineLive live;
        live.pid = pid;
        const std::string winePrefix = environmentValue(environment, "WINEPREFIX");
        const std::string home = environmentValue(environment, "HOME");
        // A relative prefix would be resolved against this process's working folder, not the
        // other's, so it is passed over for ".wine" in the home folder.
        if (!winePrefix.empty() && winePrefix[0] == '/')
            live.prefix = winePrefix;
        else
            live.prefix = (!home.empty() && home[0] == '/' ? fs::path(home) : ownHome()) / ".wine";
        live.userName = environmentValue(environment, "USER");
        // The name becomes a single path component in roamingAppData; a slash or dots would lead
        // out of the users folder.
        if (live.userName.empty() || live.userName.find_first_of("/\\") != std::string::npos ||
            live.userName == "." || live.userName == "..")
            live.userName = ownUserName();
        live.executable = isWindowsAbsolute(program) ? windowsToUnixPath(live.prefix, program) : fs::path(program);
        // A file merely named like Live's (a script, an installer's log) is
        // not Live: its program file carries Windows' version resource.
        if (live.executable.empty() || !live.executable.is_absolute() ||
            executableProductVersion(live.executable).empty())
            continue;
        lives.push_back(std::move(live));
    }
    return lives;
}

} // namespace platform
