/*
 * Opens JUCE's own directory browser and turns its result into a folder or std::nullopt for the
 * callback.
 */
#include "Lumaweave/FolderChooser.h"

void JuceFolderChooser::chooseFolder(const juce::String& title, std::function<void(std::optional<juce::File>)> done)
{
    // JUCE's own dialog: the desktop's (zenity, kdialog) would be another process.
    mChooser = std::make_unique<juce::FileChooser>(title, juce::File(), juce::String(), false);
    // The member keeps the chooser alive while its dialog is open, since launchAsync returns at
    // once.
    mChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [done = std::move(done)](const juce::FileChooser& chooser) {
                              const auto chosen = chooser.getResult();
                              // A cancelled dialog gives an empty File.
                              if (chosen != juce::File() && chosen.isDirectory())
                                  done(chosen);
                              else
                                  done(std::nullopt);
                          });
}
