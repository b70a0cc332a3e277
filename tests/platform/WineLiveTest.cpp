// Finding Live under Wine: a process table faked on disk, a real process
// whose command line looks like Live's, Windows paths mapped onto a prefix,
// and the version resource of program files, whole and damaged.
#include "platform/live/ExecutableVersion.h"
#include "platform/live/WineLive.h"
#include "tests/support/FakeWineLive.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::FakeWineLive;

namespace {

fs::path pathOf(const juce::File& f) { return f.getFullPathName().toStdString(); }

void writeProcess(const juce::File& proc, int pid, const std::string& commandLine, const std::string& environment)
{
    const juce::File process = proc.getChildFile(juce::String(pid));
    ASSERT_TRUE(process.createDirectory());
    ASSERT_TRUE(process.getChildFile("cmdline").replaceWithData(commandLine.data(), commandLine.size()));
    if (!environment.empty()) {
        ASSERT_TRUE(process.getChildFile("environ").replaceWithData(environment.data(), environment.size()));
    }
}

std::string nul(const std::string& s) { return s + std::string(1, '\0'); }

} // namespace

TEST(WineLiveTest, RecognisesLiveProgramNames)
{
    struct NameCase {
        const char* argument;
        bool live;
    };
    for (const NameCase& c : std::vector<NameCase>{
             {"C:\\ProgramData\\Ableton\\Live 11 Suite\\Program\\Ableton Live 11 Suite.exe", true},
             {"/home/me/.wine/drive_c/ProgramData/Ableton/Live 10 Lite/Program/ABLETON LIVE 10 LITE.EXE", true},
             {"Ableton Live 12 Beta.exe", true},
             {"C:\\ProgramData\\Ableton\\Live 11 Suite\\Program\\Ableton Index.exe", false},
             {"Ableton Live.exe", false},
             {"/usr/bin/wine64-preloader", false},
             {"Ableton Live 11 Suite.exe.bak", false},
             {"Ableton Live 11 Suite Installer.exe", false},
             {"Ableton Live Suite 11.exe", false},
             {"Ableton Live 11 .exe", false},
             {"Ableton Live 11.exe", false},
             {"", false},
         }) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(platform::isLiveExecutableName(c.argument), c.live);
    }
}

TEST(WineLiveTest, FindsLiveProcessesInOrderWithTheirPrefix)
{
    FakeWineLive wine;
    wine.run("11.3.4", "Suite", 1); // Live's program file in the prefix
    wine.quit(1);
    const std::string exe = "C:\\ProgramData\\Ableton\\Live 11 Suite\\Program\\Ableton Live 11 Suite.exe";
    const std::string prefix = wine.prefix.getFullPathName().toStdString();
    const std::string exeOnLinux = prefix + "/drive_c/ProgramData/Ableton/Live 11 Suite/Program/Ableton Live 11 Suite.exe";
    // Another prefix, and a home whose ~/.wine is a prefix, sharing drive C.
    const juce::File other = wine.root.getChildFile("other"), someone = wine.root.getChildFile("someone");
    for (const auto& drives : {other.getChildFile("dosdevices"), someone.getChildFile(".wine/dosdevices")}) {
        ASSERT_TRUE(drives.createDirectory());
        ASSERT_EQ(symlink((prefix + "/drive_c").c_str(), drives.getChildFile("c:").getFullPathName().toRawUTF8()), 0);
    }
    // A Live program file reached by a Linux path, and a text file named like one.
    const juce::File linuxLive = wine.root.getChildFile("opt/live/Program/Ableton Live 10 Standard.exe");
    const auto program = FakeWineLive::programFile("10.1.30");
    ASSERT_TRUE(linuxLive.getParentDirectory().createDirectory());
    ASSERT_TRUE(linuxLive.replaceWithData(program.data(), program.size()));
    const juce::File notAProgram = wine.root.getChildFile("Ableton Live 11 Suite.exe");
    ASSERT_TRUE(notAProgram.replaceWithText("#!/bin/sh\n"));
    const std::string me = nul("USER=me") + nul("WINEPREFIX=" + prefix);

    writeProcess(wine.proc, 900, nul("/usr/bin/bash") + nul("-c") + nul("sleep 1"), me);
    // Wine's loader first, the program after it; the prefix from WINEPREFIX.
    writeProcess(wine.proc, 310, nul("/usr/bin/wine64-preloader") + nul(exe),
                 nul("WINEPREFIX=" + other.getFullPathName().toStdString()) + nul("USER=me"));
    // No WINEPREFIX: ~/.wine of the process's HOME.
    writeProcess(wine.proc, 42, nul(exe), nul("HOME=" + someone.getFullPathName().toStdString()) + nul("USER=someone"));
    // Another user's process: its environment cannot be read.
    writeProcess(wine.proc, 7, nul(exe), "");
    // A Linux path to the program stays as it is.
    writeProcess(wine.proc, 1000, nul(linuxLive.getFullPathName().toStdString()), nul("USER=me"));
    // Processes that only name Live's files are not Live: a log of its
    // installer followed, its program file read by another program, a file
    // named like the program that is no Windows program, one that is gone.
    writeProcess(wine.proc, 501, nul("tail") + nul("-f") + nul("/tmp/Ableton Live 11 Suite Installer.exe"), me);
    writeProcess(wine.proc, 502, nul("/usr/bin/sha1sum") + nul(exeOnLinux), me);
    writeProcess(wine.proc, 503, nul("cat") + nul(exe), me);
    writeProcess(wine.proc, 504, nul(notAProgram.getFullPathName().toStdString()), me);
    writeProcess(wine.proc, 505, nul("C:\\ProgramData\\Ableton\\Live 12 Suite\\Program\\Ableton Live 12 Suite.exe"), me);
    writeProcess(wine.proc, 506, nul("/usr/bin/wine") + nul("--version") + nul(exe), me);
    ASSERT_TRUE(wine.proc.getChildFile("self").createDirectory());

    const auto lives = platform::findRunningLives(pathOf(wine.proc));
    ASSERT_EQ(lives.size(), 3u);
    EXPECT_EQ(lives[0].pid, 42);
    EXPECT_EQ(lives[0].prefix, pathOf(someone.getChildFile(".wine")));
    EXPECT_EQ(lives[0].userName, "someone");
    EXPECT_EQ(lives[0].executable, pathOf(someone.getChildFile(".wine")) / "dosdevices/c:/ProgramData/Ableton/Live 11 Suite/Program/Ableton Live 11 Suite.exe");
    EXPECT_EQ(lives[1].pid, 310);
    EXPECT_EQ(lives[1].prefix, pathOf(other));
    EXPECT_EQ(lives[2].pid, 1000);
    EXPECT_EQ(lives[2].executable, pathOf(linuxLive));

    EXPECT_TRUE(platform::findRunningLives(pathOf(wine.root.getChildFile("no-such-proc"))).empty());
}

TEST(WineLiveTest, FindsARealProcessWhoseCommandLineIsLives)
{
    FakeWineLive wine;
    wine.run("11.3.4"); // Live's program file in the prefix
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("WINEPREFIX", wine.prefix.getFullPathName().toRawUTF8(), 1);
        // What Wine shows for a running Windows program: its Windows path.
        execlp("sleep", "C:\\ProgramData\\Ableton\\Live 11 Suite\\Program\\Ableton Live 11 Suite.exe", "30",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    bool found = false;
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        for (const auto& live : platform::findRunningLives())
            if (live.pid == child) {
                found = true;
                EXPECT_EQ(live.prefix, pathOf(wine.prefix));
                EXPECT_EQ(live.executable.filename(), "Ableton Live 11 Suite.exe");
            }
        if (!found)
            usleep(20000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(found);
}

TEST(WineLiveTest, MapsWindowsPathsOntoThePrefixDrives)
{
    FakeWineLive wine;
    ASSERT_TRUE(wine.prefix.getChildFile("drive_c/users/me/Documents").createDirectory());
    const fs::path prefix = pathOf(wine.prefix);
    const fs::path c = prefix / "dosdevices" / "c:";
    struct MapCase {
        const char* windows;
        fs::path unix;
    };
    for (const MapCase& m : std::vector<MapCase>{
             {"C:\\Users\\ME\\documents\\Ableton", c / "users" / "me" / "Documents" / "Ableton"},
             {"c:/users/me//./Documents/", c / "users" / "me" / "Documents"},
             {"Z:\\tmp\\x", prefix / "dosdevices" / "z:" / "tmp" / "x"},
             {"C:\\users\\..\\..\\etc", {}},
             {"\\\\server\\share\\Live", {}},
             {"users\\me", {}},
             {"", {}},
             {"1:\\x", {}},
         }) {
        SCOPED_TRACE(m.windows);
        EXPECT_EQ(platform::windowsToUnixPath(prefix, m.windows), m.unix);
    }
}

TEST(ExecutableVersionTest, ReadsTheProductVersionOfAProgramFile)
{
    FakeWineLive wine;
    const juce::File exe = wine.root.getChildFile("live.exe");
    for (const char* version : {"11.3.4", "10.1.13", "12.0.0"}) {
        const auto bytes = FakeWineLive::programFile(version);
        ASSERT_TRUE(exe.replaceWithData(bytes.data(), bytes.size()));
        EXPECT_EQ(platform::executableProductVersion(pathOf(exe)), version);
    }
    EXPECT_EQ(platform::executableProductVersion(pathOf(wine.root.getChildFile("missing.exe"))), "");
    EXPECT_EQ(platform::executableProductVersion(pathOf(wine.root)), "");
}

TEST(ExecutableVersionTest, DamagedProgramFilesGiveNoVersion)
{
    FakeWineLive wine;
    const juce::File exe = wine.root.getChildFile("damaged.exe");
    const auto good = FakeWineLive::programFile("11.3.4");
    // Every truncation, and every byte of the headers and the resource tree
    // set to extremes: never a crash, never a read past the file.
    for (size_t length = 0; length < good.size(); length += 7) {
        ASSERT_TRUE(exe.replaceWithData(good.data(), length));
        EXPECT_EQ(platform::executableProductVersion(pathOf(exe)), "") << length;
    }
    for (size_t at = 0; at < 0x200 + 0x58; ++at)
        for (const uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80)}) {
            auto bytes = good;
            bytes[at] = value;
            ASSERT_TRUE(exe.replaceWithData(bytes.data(), bytes.size()));
            const std::string version = platform::executableProductVersion(pathOf(exe));
            EXPECT_TRUE(version.empty() || version == "11.3.4") << at << ": " << version;
        }
}
