#pragma once
// The setup assistant's machinery: a fixed-size window of 576 x 432 that
// shows one page at a time, the page host with its rule for the next needed
// page, and the page base whose isNeeded and visibilityChanged hooks the
// concrete pages fill in.
//
// Ownership: the window owns the host; the host shares ownership of its
// pages with whoever made them. A page's `mainComponent` is its host, set
// when it is added. Message thread only.
#include "installer/InstallerLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kestrava::foundation {

class MainInstallerComponent;

class InstallerComponent : public juce::Component {
public:
    // Asked before a page is shown by `next`; never of the page being shown.
    virtual bool isNeeded() { return true; }

    MainInstallerComponent* mainComponent = nullptr;
};

class MainInstallerComponent : public juce::Component {
public:
    MainInstallerComponent();

    void addPage(std::shared_ptr<InstallerComponent> page);
    // Shows the next needed page, or hides the window after the last one.
    void next();
    // The first needed page after the current one (from the first when the
    // current is -1); -1 when there is none.
    int nextNeededPage();
    void show(int index);
    // Hides the window (currentPage < 0) or puts the current page in place.
    void show();
    // Hides the window; the current page stays.
    void close();

    int getCurrentPage() const { return currentPage; }
    const std::vector<std::shared_ptr<InstallerComponent>>& getPages() const { return pages; }

private:
    std::vector<std::shared_ptr<InstallerComponent>> pages;
    int currentPage = 0;
};

class InstallerWindow : public juce::DocumentWindow {
public:
    InstallerWindow();
    ~InstallerWindow() override;

    void addPage(std::shared_ptr<InstallerComponent> page);
    // Throws std::out_of_range for an index past the last page.
    void showPage(int index);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void resized() override;
    void closeButtonPressed() override;

    MainInstallerComponent& getMainComponent() { return *mainComponent; }
    // After the user closed the window with its close button.
    std::function<void()> onClosed;

    static constexpr int pageWidth = 576;
    static constexpr int pageHeight = 432;
    // X11 window managers show the title in their frame ("Unnamed Window"
    // when there is none).
    static constexpr const char* title = "Lumaweave Setup";

private:
    std::unique_ptr<MainInstallerComponent> mainComponent;
    InstallerLookAndFeel lookAndFeel;
    juce::Point<int> dragStartPosition;
    // Where the press was on the screen: offsets inside the page move with
    // the window while it is dragged, screen positions do not.
    juce::Point<int> pressScreenPosition;
};

// Lets the page run under the title bar. X11 window managers draw their own
// frame around the window, which only offers the close button; there is no
// transparent title bar to ask for, so this leaves the frame as it is.
void makeTitleBarTransparent(InstallerWindow& window);

} // namespace kestrava::foundation
