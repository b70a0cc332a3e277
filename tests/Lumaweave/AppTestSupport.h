#pragma once
// A settings store in a temporary file with the defaults of a small property
// list, and the console's messages as they are delivered.
#include "foundation/Console.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace app_test {

// The console's listeners live as long as the process: one list serves every test.
inline std::vector<std::string>& consoleTexts()
{
    static std::vector<std::string>* texts = [] {
        auto* created = new std::vector<std::string>;
        kestrava::foundation::Console::addListener(
            [created](const kestrava::foundation::ConsoleMessage& m) { created->push_back(m.text); });
        return created;
    }();
    return *texts;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // Messages still on their way from an earlier test must not fill the repeat memory.
        deliverConsole();
        kestrava::foundation::Console::clearHistory();
        consoleTexts().clear();
        resources.createDirectory();
    }

    // TemporaryFile removes only an empty folder.
    void TearDown() override { resources.deleteRecursively(); }

    // Writes the DefaultPreferences list from plist entries.
    void writeDefaults(const juce::String& entries)
    {
        resources.getChildFile("DefaultPreferences.plist")
            .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
                             "</dict></plist>\n");
    }

    std::vector<std::string> deliverConsole()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return consoleTexts();
    }

    juce::TemporaryFile folder;
    juce::File resources = folder.getFile();
    juce::TemporaryFile settingsFile{".settings"};
    platform::UserDefaults defaults{settingsFile.getFile(), 0};
};

} // namespace app_test
