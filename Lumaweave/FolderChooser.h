#pragma once
// Asks the user for a folder, as a window of its own, and returns at once;
// `done` gets the folder, or nothing when the user cancelled. The seam lets
// tests answer in place of the user. Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class FolderChooserSeam {
public:
    virtual ~FolderChooserSeam() = default;
    virtual void chooseFolder(const juce::String& title, std::function<void(std::optional<juce::File>)> done) = 0;
};

class JuceFolderChooser : public FolderChooserSeam {
public:
    void chooseFolder(const juce::String& title, std::function<void(std::optional<juce::File>)> done) override;

private:
    std::unique_ptr<juce::FileChooser> mChooser;
};
