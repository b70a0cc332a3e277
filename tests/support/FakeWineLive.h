#pragma once
// Ableton Live under Wine, faked on disk: a process table with Live's command
// line and environment, and a Wine prefix with its drives, Live's program
// file (carrying a version resource), its preferences ("Library.cfg",
// "Preferences.cfg") and a User Library. Everything lives in a fresh
// temporary folder removed by the destructor. Point LiveApp at `proc`.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class FakeWineLive {
public:
    FakeWineLive();
    ~FakeWineLive();

    // Live of that version and edition runs as process `pid` in the prefix,
    // its preferences and User Library in place.
    void run(const std::string& version, const std::string& edition = "Suite", int pid = 4242);
    void quit(int pid = 4242);

    juce::File preferencesFolder() const;
    juce::File userLibrary() const { return documents.getChildFile("User Library"); }
    juce::File appRemoteScripts() const;
    // Library.cfg naming `projectPath` (Windows form) as Live writes it.
    void writeLibraryCfg(const std::string& projectPath);
    // Preferences.cfg with or without the control surface selected.
    void writePreferencesCfg(bool selected);

    // A Windows program file whose version resource says `version` ("11.3.4").
    static std::vector<uint8_t> programFile(const std::string& version);

    const juce::File root;
    const juce::File proc, prefix, documents;
    std::string version, edition;
};

} // namespace testing_support
