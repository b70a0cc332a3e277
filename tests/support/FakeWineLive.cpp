/*
 * Lays out a throwaway directory tree that stands for a Linux process table beside a Wine prefix.
 * The constructor makes the bare skeleton; run() then adds the program file, the process entry,
 * the preferences folder and Library.cfg, and records version and edition. The preferences and
 * remote script paths are built from those two fields, so run() has to come before anything that
 * uses them. programFile() assembles a small PE image byte by byte, just enough to carry a version
 * resource.
 */
#include "tests/support/FakeWineLive.h"

#include <cstring>
#include <unistd.h>

namespace testing_support {
namespace {

// Little-endian, as PE files store their numbers. The buffer must already reach past the written
// bytes; nothing here grows it.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

bool writeBytes(const juce::File& file, const void* data, size_t size)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData(data, size);
}

} // namespace

// documents is derived from prefix, and both proc and prefix from root, so the members must stay
// declared in that order. The random UUID gives each instance its own tree.
FakeWineLive::FakeWineLive()
    : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("lumaweave-wine-" + juce::Uuid().toString())),
      proc(root.getChildFile("proc")),
      prefix(root.getChildFile("prefix")),
      documents(prefix.getChildFile("drive_c/users/me/Documents/Ableton"))
{
    proc.createDirectory();
    documents.getChildFile("User Library").createDirectory();
    prefix.getChildFile("dosdevices").createDirectory();
    // The target is relative to dosdevices, so it resolves to the prefix's own drive_c. symlink()
    // creates no parent folders, which is why dosdevices is made first.
    symlink("../drive_c", prefix.getChildFile("dosdevices/c:").getFullPathName().toRawUTF8());
    symlink("/", prefix.getChildFile("dosdevices/z:").getFullPathName().toRawUTF8());
}

// The false keeps the deletion from following symbolic links. This matters because dosdevices/z:
// points at the root of the host's file system.
FakeWineLive::~FakeWineLive() { root.deleteRecursively(false); }

std::vector<uint8_t> FakeWineLive::programFile(const std::string& dotted)
{
    juce::StringArray parts;
    parts.addTokens(juce::String(dotted), ".", "");
    // Absent parts count as 0, so "11.3.4" yields 11, 3, 4, 0.
    const auto part = [&](int i) { return uint32_t(i < parts.size() ? parts[i].getIntValue() : 0); };

    // DOS stub, PE32+ headers with one ".rsrc" section at file offset 0x200
    // (RVA 0x1000) holding type 16 / name 1 / language 1033 -> VS_VERSIONINFO.
    std::vector<uint8_t> b(0x200 + 0x58 + 92, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    put32(b, 0x40, 0x00004550);
    const size_t coff = 0x44, optional = coff + 20;
    put16(b, coff, 0x8664);
    put16(b, coff + 2, 1);
    // Size of the optional header: 112 fixed bytes plus 16 data directories of 8 bytes, 240 in
    // all. The section table follows directly after it.
    put16(b, coff + 16, 240);
    put16(b, optional, 0x20B);
    put32(b, optional + 108, 16);
    const uint32_t resourceSize = 0x58 + 92;
    // Data directory 2 is the resource table. It holds an RVA and a size, and the section header
    // below maps that RVA to file offset 0x200.
    put32(b, optional + 112 + 2 * 8, 0x1000);
    put32(b, optional + 112 + 2 * 8 + 4, resourceSize);
    const size_t section = optional + 240;
    std::memcpy(&b[section], ".rsrc", 5);
    put32(b, section + 8, resourceSize);
    put32(b, section + 12, 0x1000);
    put32(b, section + 16, resourceSize);
    put32(b, section + 20, 0x200);

    // Three directory levels of 0x18 bytes each: a 16-byte header, whose count of numbered entries
    // is at +14, and one 8-byte entry. The high bit in an entry's offset means it leads to another
    // directory; the last one, without it, leads to the data entry at 0x48.
    const size_t r = 0x200;
    put16(b, r + 14, 1);
    put32(b, r + 16, 16);
    put32(b, r + 20, 0x80000000u | 0x18);
    put16(b, r + 0x18 + 14, 1);
    put32(b, r + 0x18 + 16, 1);
    put32(b, r + 0x18 + 20, 0x80000000u | 0x30);
    put16(b, r + 0x30 + 14, 1);
    put32(b, r + 0x30 + 16, 1033);
    put32(b, r + 0x30 + 20, 0x48);
    // Offsets inside the tree count from the start of the section, but the data entry wants an
    // RVA, hence the added 0x1000.
    put32(b, r + 0x48, 0x1000 + 0x58);
    put32(b, r + 0x48 + 4, 92);

    const size_t v = r + 0x58;
    // Total length 92 is the 40 bytes up to the fixed block plus the block's own 52.
    put16(b, v, 92);
    put16(b, v + 2, 52);
    const char* key = "VS_VERSION_INFO";
    for (size_t i = 0; key[i] != 0; ++i)
        put16(b, v + 6 + 2 * i, uint8_t(key[i]));
    const size_t fixed = v + 40; // 6 + 32 bytes of key, padded to 4
    put32(b, fixed, 0xFEEF04BD);
    put32(b, fixed + 4, 0x10000);
    // File version, then product version, each as two 32-bit words with two parts per word. For
    // "11.3.4" the words are 0x000B0003 and 0x00040000.
    for (const size_t at : {fixed + 8, fixed + 16}) {
        put32(b, at, part(0) << 16 | part(1));
        put32(b, at + 4, part(2) << 16 | part(3));
    }
    return b;
}

void FakeWineLive::run(const std::string& liveVersion, const std::string& liveEdition, int pid)
{
    // As Live's program file reports it, and so names its preferences: three numbers.
    juce::StringArray parts;
    parts.addTokens(juce::String(liveVersion), ".", "");
    while (parts.size() < 3)
        parts.add("0");
    // "12.1" becomes "12.1.0", and a fourth number is dropped. This must be set before
    // preferencesFolder() and writeLibraryCfg() are called below, since both use it in their path.
    version = (parts[0] + "." + parts[1] + "." + parts[2]).toStdString();
    edition = liveEdition;
    const std::string major = liveVersion.substr(0, liveVersion.find('.'));
    const std::string folder = "Live " + major + " " + liveEdition;
    const std::string program = "Ableton Live " + major + " " + liveEdition + ".exe";
    const auto bytes = programFile(liveVersion);
    writeBytes(prefix.getChildFile("drive_c/ProgramData/Ableton").getChildFile(folder).getChildFile("Program").getChildFile(program),
               bytes.data(), bytes.size());

    // Entries in cmdline and environ end in NUL, as in Linux's /proc. The NUL is appended as a
    // counted string because a "\0" literal would add nothing.
    const std::string commandLine = "C:\\ProgramData\\Ableton\\" + folder + "\\Program\\" + program + std::string(1, '\0');
    const std::string environment = "WINEPREFIX=" + prefix.getFullPathName().toStdString() + std::string(1, '\0') +
                                    "USER=me" + std::string(1, '\0') + "HOME=/nonexistent" + std::string(1, '\0');
    const juce::File process = proc.getChildFile(juce::String(pid));
    writeBytes(process.getChildFile("cmdline"), commandLine.data(), commandLine.size());
    writeBytes(process.getChildFile("environ"), environment.data(), environment.size());

    preferencesFolder().createDirectory();
    writeLibraryCfg("C:\\users\\me\\Documents\\Ableton\\");
}

// Removes only the process entry; the prefix with its program file and preferences stays, like a
// Live that is installed but not running.
void FakeWineLive::quit(int pid) { proc.getChildFile(juce::String(pid)).deleteRecursively(); }

juce::File FakeWineLive::preferencesFolder() const
{
    return prefix.getChildFile("drive_c/users/me/AppData/Roaming/Ableton")
        .getChildFile("Live " + juce::String(version))
        .getChildFile("Preferences");
}

juce::File FakeWineLive::appRemoteScripts() const
{
    const std::string major = version.substr(0, version.find('.'));
    return prefix.getChildFile("drive_c/ProgramData/Ableton")
        .getChildFile("Live " + juce::String(major) + " " + juce::String(edition))
        .getChildFile("Resources/MIDI Remote Scripts");
}

void FakeWineLive::writeLibraryCfg(const std::string& projectPath)
{
    // The ampersand is replaced first; the other way round, the & of a fresh &quot; would itself
    // be escaped.
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\">\n"
                             "  <ContentLibrary>\n    <UserLibrary>\n      <LibraryProject>\n"
                             "        <ProjectPath Value=\"" +
                             juce::String(projectPath).replace("&", "&amp;").replace("\"", "&quot;") +
                             "\" />\n      </LibraryProject>\n    </UserLibrary>\n  </ContentLibrary>\n</Ableton>\n";
    preferencesFolder().getChildFile("Library.cfg").replaceWithText(xml);
}

void FakeWineLive::writePreferencesCfg(bool selected)
{
    std::string bytes = "prefs\x01\x02";
    // Both names have eight letters and differ only in the last, so the two files are equally long
    // and a search for a mere prefix finds both.
    const std::string name = selected ? "Kestrava" : "Kestrav_";
    bytes.append(2, '\0');
    // Widens the ASCII letters to UTF-16LE, low byte first.
    for (const char c : name) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    bytes += "tail";
    writeBytes(preferencesFolder().getChildFile("Preferences.cfg"), bytes.data(), bytes.size());
}

} // namespace testing_support
