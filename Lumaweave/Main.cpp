// The program's entry: JUCE's application loop around LumaweaveDelegate.
#include "Lumaweave/LumaweaveDelegate.h"
#include "foundation/Console.h"
#include "foundation/Log.h"
#include "platform/defaults/ApplicationResources.h"
#include "platform/desktop/InterruptSignal.h"
#include "platform/desktop/LargeBlocks.h"
#include "platform/player/Shutdown.h"

class LumaweaveApplication : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Lumaweave"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        platform::returnLargeBlocksWhenFreed();
        platform::watchInterrupts();
        // Until the control panel shows the console, its messages go to the terminal.
        kestrava::foundation::Console::addListener([](const kestrava::foundation::ConsoleMessage& m) {
            static const char* const levels[] = {"", "Warning: ", "Error: "};
            kestrava::foundation::diagnostic() << m.time << " " << (m.level >= 0 && m.level <= 2 ? levels[m.level] : "")
                                                << m.text;
        });
        delegate = std::make_unique<LumaweaveDelegate>(platform::UserDefaults::standard(),
                                                       platform::applicationResourcesFolder());
        delegate->onQuitRequested = [this] { systemRequestedQuit(); };
        delegate->applicationDidFinishLaunching();
    }

    void systemRequestedQuit() override
    {
        if (delegate == nullptr || delegate->applicationShouldTerminate())
            quit();
    }

    void shutdown() override
    {
        if (delegate != nullptr)
            delegate->applicationWillTerminate();
        // With the core gone nothing plays any more; the media workers end
        // while the runtime they write to (the console, the message loop) exists.
        platform::stopWorkers(std::chrono::milliseconds(500));
        // The window and its view go while the message loop's runtime still
        // exists; the core is already gone.
        delegate.reset();
    }

    void anotherInstanceStarted(const juce::String&) override {}

private:
    std::unique_ptr<LumaweaveDelegate> delegate;
};

START_JUCE_APPLICATION(LumaweaveApplication)
