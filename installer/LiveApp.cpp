/*
 * Locates a running Live from its Wine prefix and program file, then checks, installs or removes
 * Kestrava's folders inside it. The paths build on one another: the version picks the preferences
 * folder, Library.cfg in there leads to the User Library, and the three install targets lie below
 * that. The queries look at those targets and at Preferences.cfg, while the install methods copy
 * the bundled resources over them and throw on failure. Because the User Library lookup itself
 * throws, a query can end in an exception as well as in true or false.
 */
#include "installer/LiveApp.h"

#include "foundation/LinkConfig.h"
#include "foundation/LinkUtils.h"
#include "foundation/LiveEngineBase.h"
#include "installer/FolderInstall.h"
#include "installer/InstallerServices.h"
#include "installer/LiveFiles.h"
#include "platform/live/ExecutableVersion.h"
#include "platform/text/JuceText.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace kestrava::foundation {

// Empty until assigned. getPluginsFolder and getDemoProjectPath build their paths from these two
// names, so both must be set before a query or an installation runs.
std::string LiveApp::pluginsFolderName;
std::string LiveApp::demoProjectFolderName;

namespace {

// Serves both as the script's folder name and as the text searched for in Preferences.cfg, so the
// installed folder and the selection check change together.
const char* const surfaceName = "Kestrava";
const char* const oldSurfaceName = "Lumaweave";
// Inclusive lower bound: 10.1.13 itself passes. The alert in getRemoteScriptsFolder spells the
// number out again and has to be changed along with it.
const char* const oldestRemoteScriptsVersion = "10.1.13";
// Library.cfg names a handful of folders; Preferences.cfg is Live's own
// binary file of a few hundred kilobytes. Bigger files are not theirs.
constexpr std::uintmax_t maxLibraryCfgBytes = 1 << 20;
constexpr std::uintmax_t maxPreferencesCfgBytes = 32u << 20;

fs::path& processRoot()
{
    // Created on first use, so setProcessRoot and findRunning share one value whichever is called
    // first.
    static fs::path root = "/proc";
    return root;
}

fs::path pathOf(const juce::File& file) { return file.getFullPathName().toStdString(); }
// Paths here are read from /proc, Wine's files and folder listings.
juce::File fileOf(const fs::path& path) { return juce::File(platform::juceText(path.native())); }

juce::String protocolVersion()
{
    // A connection's version takes precedence over the default in LinkConfig, so the result can
    // differ between two calls when a connection comes or goes.
    if (const Connection* connection = LiveEngineBase::getConnection())
        return connection->getAppVersion();
    return LinkConfig().appVersion;
}

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

juce::String fromUtf8(const std::string& text) { return platform::juceText(text); }

} // namespace

LiveApp::LiveApp(platform::WineLive runningLive) : running(std::move(runningLive)) {}

std::shared_ptr<LiveApp> LiveApp::findRunning()
{
    auto lives = platform::findRunningLives(processRoot());
    return lives.empty() ? nullptr : std::make_shared<LiveApp>(std::move(lives.front()));
}

void LiveApp::setProcessRoot(const fs::path& root) { processRoot() = root.empty() ? fs::path("/proc") : root; }

std::string LiveApp::getVersion() const
{
    // Keeps what precedes the first blank: "11.3.4 abc" gives "11.3.4". Without a blank, find
    // returns npos and the whole text stays.
    const std::string version = platform::executableProductVersion(running.executable);
    return version.substr(0, version.find(' '));
}

std::string LiveApp::getEdition() const
{
    const std::string name = running.executable.stem().string();
    // For the stem "Ableton Live 11 Suite" the last blank is at index 15, so the text from 16 on,
    // "Suite", is returned. A name without blanks is returned whole.
    return name.substr(name.find_last_of(' ') == std::string::npos ? 0 : name.find_last_of(' ') + 1);
}

juce::File LiveApp::getPreferencesFolder() const
{
    return fileOf(platform::roamingAppData(running) / "Ableton" / ("Live " + getVersion()) / "Preferences");
}

juce::File LiveApp::getLibraryCfgFile() const { return getPreferencesFolder().getChildFile("Library.cfg"); }

juce::File LiveApp::getPreferencesCfgFile() const { return getPreferencesFolder().getChildFile("Preferences.cfg"); }

juce::File LiveApp::getUserLibrary() const
{
    const juce::File cfg = getLibraryCfgFile();
    if (!cfg.exists())
        fail("Library file does not exist at " + cfg.getFullPathName().toStdString());
    // A file that is too big or unreadable and one with the wrong XML shape both end up as an
    // empty projectPath, and so in the same error.
    const auto text = live_files::readBounded(pathOf(cfg), maxLibraryCfgBytes);
    const auto projectPath = text ? live_files::libraryProjectPath(*text) : std::nullopt;
    if (!projectPath)
        fail("Unexpected content in Library.cfg");
    // Live writes a Windows path; one that names no drive of the prefix (or
    // climbs out with "..") is not a path this Live could have written.
    const fs::path project = platform::windowsToUnixPath(running.prefix, *projectPath);
    if (project.empty())
        fail("Unexpected content in Library.cfg");
    // Library.cfg names the folder that contains "User Library", not the library itself, hence the
    // extra step down.
    const juce::File library = fileOf(project).getChildFile("User Library");
    if (!library.isDirectory())
        fail("User Library does not exist at " + library.getFullPathName().toStdString());
    return library;
}

juce::File LiveApp::getRemoteScriptsFolder() const
{
    // This can open a modal box, and so can whatever reaches it through getControlSurfaceFolder,
    // including the plain query isControlSurfaceInstalled.
    if (!versionLessOrEqual(oldestRemoteScriptsVersion, fromUtf8(getVersion()))) {
        showModalAlert("Your Ableton Live version is too old", "Please update to Live 10.1.13 or higher");
        return {};
    }
    return getUserLibrary().getChildFile("Remote Scripts");
}

juce::File LiveApp::getControlSurfaceFolder() const
{
    const juce::File scripts = getRemoteScriptsFolder();
    return scripts == juce::File() ? juce::File() : scripts.getChildFile(surfaceName);
}

juce::File LiveApp::getPluginsFolder() const { return getUserLibrary().getChildFile(fromUtf8(pluginsFolderName)); }

juce::File LiveApp::getDemoProjectPath() const
{
    return getUserLibrary().getChildFile(fromUtf8(demoProjectFolderName));
}

bool LiveApp::isControlSurfaceInstalled() const
{
    const juce::File folder = getControlSurfaceFolder();
    if (folder == juce::File())
        return false;
    const juce::String installed = fromUtf8(live_files::readVersionText(pathOf(folder.getChildFile("version"))));
    const juce::String wanted = protocolVersion();
    // The installed script may be newer within the same major version: with 2.1.0 wanted, 2.3.0
    // passes, while 2.0.9 and 3.0.0 do not.
    return sameMajorVersion(wanted, installed) && versionLessOrEqual(wanted, installed);
}

bool LiveApp::arePluginsInstalled() const
{
    const fs::path bundled = pathOf(getResourcePlugins().getChildFile(".version"));
    std::error_code error;
    // Checked before the User Library is touched, so an incomplete bundle is reported as an error
    // and not as devices that need installing. The error_code overload keeps the file test from
    // throwing.
    if (getResourcePlugins() == juce::File() || !fs::is_regular_file(bundled, error))
        fail("The bundled Plugins do not have a version file");
    const juce::File installed = getPluginsFolder();
    if (!installed.exists() || !installed.getChildFile(".version").existsAsFile())
        return false;
    // Only the leading integers count and they must be equal: "7" matches "7 beta", but an
    // installed 8 against a bundled 7 asks for setup again.
    return live_files::leadingInteger(live_files::readVersionText(pathOf(installed.getChildFile(".version")))) ==
           live_files::leadingInteger(live_files::readVersionText(bundled));
}

// Presence alone decides; no version is compared for the demo project.
bool LiveApp::isDemoProjectInstalled() const { return getDemoProjectPath().exists(); }

bool LiveApp::isControlSurfaceSelected() const
{
    const auto bytes = live_files::readBounded(pathOf(getPreferencesCfgFile()), maxPreferencesCfgBytes);
    // Preferences that are missing, unreadable or over the size limit count as "not selected" and
    // raise no error.
    return bytes && live_files::containsSurfaceName(*bytes, surfaceName);
}

bool LiveApp::isSetupNeeded() const
{
    // The order matters: evaluation stops at the first missing part, so the box for an old Live
    // can appear only once plugins and demo project are in place.
    return !arePluginsInstalled() || !isDemoProjectInstalled() || !isControlSurfaceInstalled() ||
           !isControlSurfaceSelected();
}

std::vector<fs::path> LiveApp::writableRoots() const
{
    // The User Library comes from a path in Library.cfg, which may resolve outside the prefix; the
    // home folder is therefore a second permitted root.
    return {running.prefix, pathOf(juce::File::getSpecialLocation(juce::File::userHomeDirectory))};
}

void LiveApp::installControlSurface() const
{
    const juce::File source = getResourceControlSurface();
    const std::string bundledVersion =
        source == juce::File() ? std::string() : live_files::readVersionText(pathOf(source.getChildFile("version")));
    // Stricter than isControlSurfaceInstalled: the bundled version must equal the wanted one
    // exactly. The test comes before the target is looked up, so a mismatch leaves an existing
    // script alone.
    if (fromUtf8(bundledVersion) != protocolVersion())
        fail("The bundled Control Surface is not compatible with this application");
    const juce::File target = getControlSurfaceFolder();
    // For a Live that is too old the target is empty, so the user sees the box first and the
    // caller then gets this exception.
    if (target == juce::File() || !installFolder(pathOf(source), pathOf(target), writableRoots()))
        fail("Failed to install the Control Surface");
}

void LiveApp::installPlugins() const
{
    const juce::File source = getResourcePlugins();
    std::error_code error;
    // On an error the iterator constructor yields the end iterator, so a missing or unreadable
    // folder is treated like an empty one.
    if (source == juce::File() || fs::directory_iterator(pathOf(source), error) == fs::directory_iterator())
        fail("The bundled Plugins directory is empty");
    if (!installFolder(pathOf(source), pathOf(getPluginsFolder()), writableRoots()))
        fail("Failed to install the Plugins");
}

void LiveApp::installDemoProject() const
{
    const juce::File source = getResourceDemoProject();
    if (source == juce::File() || !installFolder(pathOf(source), pathOf(getDemoProjectPath()), writableRoots()))
        fail("Failed to install the Demo Project");
}

juce::File LiveApp::getAppRemoteScriptsFolder() const
{
    // Two levels up from the program file: ".../Program/Live.exe" leads to ".../Resources/MIDI
    // Remote Scripts".
    return fileOf(running.executable.parent_path().parent_path() / "Resources" / "MIDI Remote Scripts");
}

void LiveApp::removeOldUserLibraryScript() const
{
    // Goes through getUserLibrary instead of getRemoteScriptsFolder, so the clean-up never opens
    // the box about an old Live.
    removeFolder(pathOf(getUserLibrary().getChildFile("Remote Scripts").getChildFile(oldSurfaceName)),
                 writableRoots());
}

void LiveApp::removeOldAppScript() const
{
    removeFolder(pathOf(getAppRemoteScriptsFolder().getChildFile(oldSurfaceName)), writableRoots());
}

void LiveApp::removeOldAppSurfaceScript() const
{
    removeFolder(pathOf(getAppRemoteScriptsFolder().getChildFile(surfaceName)), writableRoots());
}

namespace {
// A missing item becomes the empty File, which the install methods test for before they copy
// anything.
juce::File resource(const char* name)
{
    const juce::File item = getResourcesFolder().getChildFile(name);
    return item.exists() ? item : juce::File();
}
} // namespace

juce::File LiveApp::getResourceControlSurface() { return resource("Control Surface"); }
juce::File LiveApp::getResourcePlugins() { return resource("Plugins"); }
juce::File LiveApp::getResourceDemoProject() { return resource("Demo Project"); }

} // namespace kestrava::foundation
