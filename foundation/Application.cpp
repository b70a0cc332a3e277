/*
 * Registers the newest Application as the process-wide instance and withdraws it on destruction.
 */
#include "foundation/Application.h"

namespace kestrava::foundation {

namespace {
Application* instance = nullptr;
}

Application::Application(const juce::String& applicationName) : name(applicationName) { instance = this; }

Application::~Application()
{
    // A newer object's registration must survive the end of this one.
    if (instance == this)
        instance = nullptr;
}

Application* Application::getInstance() { return instance; }

} // namespace kestrava::foundation
