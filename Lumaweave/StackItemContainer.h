#pragma once
// One collapsible section of the control panel: a header strip that is always
// shown (a disclosure button, the title and, for some sections, a summary
// that is visible only while the section is closed) above a content area
// that opens to its full height or closes to nothing. Whether a section is
// open is kept in the user default named by its identifier followed by
// "Open", written on every show and hide.
//
// The panel sets the identifier when it adds the section and is told of every
// change of height through onHeightChanged. Message thread only; the store
// must outlive the section.
#include "platform/defaults/UserDefaults.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StackItemContainer : public juce::Component, private juce::Timer {
public:
    static constexpr int headerHeight = 22;

    // `contentHeight`: the open content area's height. `headerToggles`: a
    // click anywhere on the header opens or closes the section too.
    StackItemContainer(platform::UserDefaults& defaults, const juce::String& title, int contentHeight,
                       bool headerToggles);
    ~StackItemContainer() override;

    void setItemIdentifier(const juce::String& identifier) { itemIdentifier = identifier; }
    const juce::String& getItemIdentifier() const { return itemIdentifier; }
    static juce::String openStateKey(const juce::String& identifier) { return identifier + "Open"; }

    virtual void showWithAnimation(bool animate);
    virtual void hideWithAnimation(bool animate);
    void showHidePressed();
    bool isShown() const { return mIsShown; }

    // The height the section wants now: the header and the content as far as
    // it is open (it changes while the section animates).
    int getWantedHeight() const { return headerHeight + mContentHeight; }
    std::function<void()> onHeightChanged;

    juce::Button& getShowHideButton();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shown in the header while the section is closed; subclasses fill it.
    juce::Label summary;

protected:
    // Subclasses put their controls in here.
    juce::Component content;
    virtual void layOutContent(juce::Rectangle<int>) {}

private:
    struct Header;
    class DisclosureButton;
    void animateDisclosure(bool open, bool animate);
    void updateDisclosureState(bool open);
    void setContentHeight(int height);
    void timerCallback() override;

    platform::UserDefaults& mDefaults;
    juce::String itemIdentifier;
    const int savedDefaultHeight;
    bool mIsShown = false;
    int mContentHeight = 0;
    std::unique_ptr<Header> header;
    std::unique_ptr<DisclosureButton> showHideButton;
    juce::Label titleLabel;
    // The running animation: from, to, start time.
    int animationFrom = 0, animationTo = 0;
    double animationStart = 0.0;
};
