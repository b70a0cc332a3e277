#pragma once
// What the ISF tests share: a fresh folder of shader files written by the
// test, and a GL test whose thread is also the message thread (file changes
// and reloads arrive there) with the console's messages recorded.
// Test thread only.
#include "foundation/Console.h"
#include "tests/plugins/PluginGlTest.h"
#include "tests/support/MessageThread.h"

#include <juce_events/juce_events.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace isf_testing {

class ShaderFolder {
public:
    ShaderFolder()
    {
        static int serial = 0;
        dir = std::filesystem::temp_directory_path()
              / ("lumaweave-isf-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(dir);
    }
    ~ShaderFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    ShaderFolder(const ShaderFolder&) = delete;
    ShaderFolder& operator=(const ShaderFolder&) = delete;

    // Writes the file whole and returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.string();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // With a separator at the end, as Live reports a device's folder.
    std::string folder() const { return dir.string() + "/"; }

private:
    std::filesystem::path dir;
};

class IsfTest : public plugin_testing::PluginGlTest {
protected:
    void SetUp() override
    {
        PluginGlTest::SetUp();
        testing_support::useThisThreadAsMessageThread();
        static bool listening = false;
        if (!listening) {
            kestrava::foundation::Console::addListener([](const kestrava::foundation::ConsoleMessage& m) {
                if (sink() != nullptr)
                    sink()->push_back(m.text);
            });
            listening = true;
        }
        testing_support::runFor(0.01); // earlier tests' messages go before the record starts
        kestrava::foundation::Console::clearHistory();
        sink() = &console;
    }
    void TearDown() override
    {
        testing_support::runFor(0.01);
        sink() = nullptr;
        PluginGlTest::TearDown();
    }

    bool runUntil(std::function<bool()> condition, double timeoutSeconds = 6.0)
    {
        return testing_support::runUntil(std::move(condition), timeoutSeconds);
    }
    // Whether a console line starting with `prefix` arrives in time.
    bool consoleSays(const std::string& prefix, double timeoutSeconds = 6.0)
    {
        return runUntil([&] {
            for (const auto& line : console)
                if (line.rfind(prefix, 0) == 0)
                    return true;
            return false;
        }, timeoutSeconds);
    }

    static std::vector<std::string>*& sink()
    {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }

    std::vector<std::string> console;
};

inline bool nearPixel(const vec4& a, const vec4& b, float tolerance = 2e-3f)
{
    return renderer_testing::nearVec(a, b, tolerance);
}

} // namespace isf_testing
