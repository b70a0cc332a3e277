#include "installer/InstallerServices.h"

#include "foundation/Console.h"
#include "platform/defaults/ApplicationResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrava::foundation {
namespace {

juce::File& resourcesOverride()
{
    static juce::File folder;
    return folder;
}

ModalAlert& alertOverride()
{
    static ModalAlert alert;
    return alert;
}

} // namespace

juce::File getResourcesFolder()
{
    return resourcesOverride() != juce::File() ? resourcesOverride() : platform::applicationResourcesFolder();
}

void setResourcesFolder(const juce::File& folder) { resourcesOverride() = folder; }

void showModalAlert(const juce::String& title, const juce::String& message)
{
    if (alertOverride()) {
        alertOverride()(title, message);
        return;
    }
    // Without a display (a headless run, a test's core that came upon a Live)
    // the toolkit's box reads a screen that is not there: the console says it.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) {
        Console::write(ConsoleMessage(ConsoleError, (title + " " + message).toStdString()));
        return;
    }
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::NoIcon, title, message, "OK");
}

void setModalAlert(ModalAlert alert) { alertOverride() = std::move(alert); }

} // namespace kestrava::foundation
