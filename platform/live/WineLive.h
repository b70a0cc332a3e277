#pragma once
// Ableton Live as it runs on Linux: a Windows program under Wine. This finds
// the running Live processes by their command line in the process table, the
// Wine prefix each one runs in, and maps the Windows paths that Live writes
// into its files onto that prefix's drives.
//
// Only reads. Safe on any thread; the process table's root is a parameter so
// that tests can hand in a tree of their own.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct WineLive {
    int pid = 0;
    std::filesystem::path prefix;     // $WINEPREFIX of the process, else ~/.wine
    std::filesystem::path executable; // Live's program file, as a Linux path
    std::string userName;             // whose Windows profile holds Live's preferences
};

// Every process that runs Live's program, by ascending process id: its
// program argument (the first, or the one after Wine's loader) names
// "Ableton Live 11 Suite.exe" (as a Windows path or a Linux one), and that
// file is a Windows program with a product version. A process that merely
// names such a file further on in its command line is not Live. Processes
// whose environment cannot be read (other users') are left out.
std::vector<WineLive> findRunningLives(const std::filesystem::path& procRoot = "/proc");

// Whether a command line argument names Live's program file:
// "Ableton Live <major> <edition>.exe", in any case.
bool isLiveExecutableName(const std::string& argument);

// "C:\Users\me\Documents" -> <prefix>/dosdevices/c:/users/me/Documents. Each
// part that exists is matched without regard to case, as Windows does; the
// rest is kept as written. Empty for anything but an absolute path on a
// drive letter, and for a path that climbs with "..".
std::filesystem::path windowsToUnixPath(const std::filesystem::path& prefix, const std::string& windowsPath);

// The user's roaming application data folder in the prefix: "AppData/Roaming"
// of the user's profile, or "Application Data" in prefixes of older Wines.
std::filesystem::path roamingAppData(const WineLive& live);

} // namespace platform
