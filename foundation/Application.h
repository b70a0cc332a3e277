#pragma once
// The program's single application object: it keeps JUCE's GUI runtime alive
// for as long as it lives and registers itself as the one instance, so the
// setup assistant and the shell can reach it. The runtime guard is the first
// member built and the last destroyed, so the runtime outlives everything the
// derived object owns. Main thread only.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrava::foundation {

class Application {
public:
    explicit Application(const juce::String& name);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Null outside the lifetime of the application object.
    static Application* getInstance();
    juce::String getName() const { return name; }

private:
    juce::ScopedJuceInitialiser_GUI runtime;
    juce::String name;
};

} // namespace kestrava::foundation
