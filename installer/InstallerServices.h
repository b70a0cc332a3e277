#pragma once
// What the setup assistant takes from the desktop: the application's
// resources folder and a modal message box with one OK button. Tests replace
// both (a folder of their own, a recorder that answers at once).
// Message thread only.
#include <juce_core/juce_core.h>

#include <functional>

namespace kestrava::foundation {

// The application's resources folder (next to the program), unless a test
// pointed it elsewhere.
juce::File getResourcesFolder();
// An empty folder goes back to the application's own.
void setResourcesFolder(const juce::File& folder);

using ModalAlert = std::function<void(const juce::String& title, const juce::String& message)>;
// Shows the box and returns once it was dismissed; without a display the
// console shows the title and message as an error instead.
void showModalAlert(const juce::String& title, const juce::String& message);
// An empty function goes back to the real box.
void setModalAlert(ModalAlert alert);

} // namespace kestrava::foundation
