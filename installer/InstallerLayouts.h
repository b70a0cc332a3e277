#pragma once
// The five page layouts of the setup assistant. Each lays out its labels,
// image, buttons, progress bar or movie from the page's bounds; what a page
// does when shown comes from the concrete pages, which derive from these.
// Images and the movie come from the resources folder; a missing file
// leaves its area empty. Message thread only.
#include "installer/InstallerWindow.h"
#include "installer/MovieView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kestrava::foundation {

// Logo, title, text and one button that moves on.
class InstallerIconComponent : public InstallerComponent {
public:
    InstallerIconComponent(const juce::String& title, const juce::String& text, const juce::String& buttonText);
    void resized() override;

protected:
    juce::Label titleLabel, textLabel;
    juce::TextButton button;
    juce::ImageComponent image;
};

// One line in the title font.
class InstallerTextComponent : public InstallerComponent {
public:
    explicit InstallerTextComponent(const juce::String& text);
    void resized() override;

protected:
    juce::Label label;
};

// A line and a pulsing progress bar; moves on 3141 ms after each showing.
class InstallerActionComponent : public InstallerComponent {
public:
    explicit InstallerActionComponent(const juce::String& text);
    ~InstallerActionComponent() override;
    void resized() override;
    void visibilityChanged() override;

    static constexpr int advanceDelayMs = 3141;

protected:
    juce::Label label;
    double progressValue = -1.0; // indeterminate: the bar animates by itself
    juce::ProgressBar progressBar{progressValue};

private:
    // One per showing, owned by the page: an advance still waiting when the
    // page goes (at quit) goes with it, where a detached timer would be
    // left behind.
    class PendingAdvance;
    void advance(PendingAdvance& due);
    std::vector<std::unique_ptr<PendingAdvance>> pendingAdvances;
};

// A looping movie above a line of text; the movie starts each time the page
// is shown.
class InstallerVideoComponent : public InstallerComponent {
public:
    InstallerVideoComponent(const juce::File& videoFile, const juce::String& text);
    void resized() override;
    void visibilityChanged() override;
    void stopVideo();

protected:
    juce::Label label;
    MovieView video;
    juce::File videoFile;
};

// Image, title, text and the buttons "Yes" and "No".
class InstallerYesNoComponent : public InstallerComponent {
public:
    InstallerYesNoComponent(const juce::String& title, const juce::String& text, const juce::String& imageFileName);
    void resized() override;
    // Moves on; pages that keep the answer override it.
    virtual void answer(bool yes);

protected:
    juce::Label titleLabel, textLabel;
    juce::TextButton yesButton{"Yes"}, noButton{"No"};
    juce::ImageComponent image;
};

} // namespace kestrava::foundation
