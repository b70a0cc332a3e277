/*
 * Opens and closes a section by moving mContentHeight between 0 and a fixed open height. A press
 * on the button, or on a header that toggles, reaches showHidePressed, which picks show or hide
 * from mIsShown. Those set the summary's alpha, change the height at once or by timer, and save
 * the new state. Height changes go through setContentHeight, which calls onHeightChanged so that
 * the owner can read getWantedHeight and resize the section; the section never resizes itself.
 */
#include "Lumaweave/StackItemContainer.h"

#include "foundation/Log.h"

using kestrava::foundation::diagnostic;

namespace {
constexpr double animationSeconds = 0.2;
const juce::Colour headerColour(0xff2b2b2b);
const juce::Colour sectionColour(0xff1e1e1e);
} // namespace

// The disclosure triangle: pointing right while closed, down while open.
class StackItemContainer::DisclosureButton : public juce::Button {
public:
    DisclosureButton() : juce::Button("showHide") { setComponentID("showHide"); }
    void paintButton(juce::Graphics& g, bool over, bool) override
    {
        const auto r = getLocalBounds().toFloat().reduced(6.0f);
        juce::Path triangle;
        if (getToggleState())
            triangle.addTriangle(r.getX(), r.getY() + 2, r.getRight(), r.getY() + 2, r.getCentreX(), r.getBottom() - 1);
        else
            triangle.addTriangle(r.getX() + 2, r.getY(), r.getX() + 2, r.getBottom(), r.getRight() - 1, r.getCentreY());
        g.setColour(over ? juce::Colours::white : juce::Colours::lightgrey);
        g.fillPath(triangle);
    }
};

struct StackItemContainer::Header : juce::Component {
    Header(StackItemContainer& s, bool toggles) : section(s), clickToggles(toggles)
    {
        setComponentID("header");
    }
    void paint(juce::Graphics& g) override { g.fillAll(headerColour); }
    // On the press: a slow release must not count as a drag and be lost.
    void mouseDown(const juce::MouseEvent&) override
    {
        // Without this flag a press on the strip does nothing and only the triangle button toggles
        // the section.
        if (clickToggles)
            section.showHidePressed();
    }
    StackItemContainer& section;
    bool clickToggles;
};

StackItemContainer::StackItemContainer(platform::UserDefaults& defaults, const juce::String& title,
                                       int contentHeight, bool headerToggles)
    : mDefaults(defaults), savedDefaultHeight(contentHeight),
      header(std::make_unique<Header>(*this, headerToggles)), showHideButton(std::make_unique<DisclosureButton>())
{
    addAndMakeVisible(*header);
    header->addAndMakeVisible(*showHideButton);
    showHideButton->onClick = [this] { showHidePressed(); };
    titleLabel.setText(title, juce::dontSendNotification);
    titleLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    // Lets presses on the title fall through to the header, so they toggle the section as a press
    // beside it does.
    titleLabel.setInterceptsMouseClicks(false, false);
    header->addAndMakeVisible(titleLabel);
    summary.setComponentID("summary");
    summary.setJustificationType(juce::Justification::centredRight);
    summary.setInterceptsMouseClicks(false, false);
    header->addAndMakeVisible(summary);
    addAndMakeVisible(content);
}

// Defined here because the unique_ptr members need the complete Header and DisclosureButton types
// to destroy them.
StackItemContainer::~StackItemContainer() = default;

juce::Button& StackItemContainer::getShowHideButton()
{
    return *showHideButton;
}

void StackItemContainer::showWithAnimation(bool animate)
{
    summary.setAlpha(0.0f);
    // Without animation this calls onHeightChanged before it returns, so isShown() still gives the
    // old state inside that callback.
    animateDisclosure(true, animate);
    updateDisclosureState(true);
    mIsShown = true;
}

void StackItemContainer::hideWithAnimation(bool animate)
{
    summary.setAlpha(1.0f);
    animateDisclosure(false, animate);
    updateDisclosureState(false);
    mIsShown = false;
}

void StackItemContainer::showHidePressed()
{
    if (mIsShown)
        hideWithAnimation(true);
    else
        showWithAnimation(true);
}

void StackItemContainer::animateDisclosure(bool open, bool animate)
{
    const int target = open ? savedDefaultHeight : 0;
    if (!animate) {
        // A timer left running by an earlier animation would overwrite this height on its next
        // tick.
        stopTimer();
        setContentHeight(target);
        return;
    }
    // Starting from the current height lets a section reverse midway without a jump: closed again
    // at 70 of 200 pixels, it runs from 70 to 0.
    animationFrom = mContentHeight;
    animationTo = target;
    animationStart = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    startTimerHz(60);
}

void StackItemContainer::timerCallback()
{
    // Progress comes from the clock, not from counting ticks, so late ticks skip ahead and the
    // animation still takes 0.2 seconds.
    const double t = (juce::Time::getMillisecondCounterHiRes() / 1000.0 - animationStart) / animationSeconds;
    if (t >= 1.0) {
        stopTimer();
        setContentHeight(animationTo);
        return;
    }
    // Halfway through, t = 0.5 gives 0.75, so a section opening from 0 to 200 already stands at
    // 150.
    const double eased = 1.0 - (1.0 - t) * (1.0 - t); // ease-out
    setContentHeight(animationFrom + juce::roundToInt((animationTo - animationFrom) * eased));
}

void StackItemContainer::updateDisclosureState(bool open)
{
    if (itemIdentifier.isEmpty()) {
        // A section the panel never added: a programming error.
        jassertfalse;
        diagnostic() << "StackItemContainer itemIdentifier cannot be nil";
        return;
    }
    // A click notification here would run onClick, and so showHidePressed, a second time.
    showHideButton->setToggleState(open, juce::dontSendNotification);
    mDefaults.set(openStateKey(itemIdentifier), open);
}

void StackItemContainer::setContentHeight(int height)
{
    // Ticks that round to the same pixel height end here and cause no new layout.
    if (height == mContentHeight)
        return;
    mContentHeight = height;
    // Closed, its fields can hold neither the pointer nor the keyboard.
    content.setVisible(height > 0);
    if (onHeightChanged)
        onHeightChanged();
}

void StackItemContainer::paint(juce::Graphics& g)
{
    g.fillAll(sectionColour);
}

void StackItemContainer::resized()
{
    auto area = getLocalBounds();
    auto strip = area.removeFromTop(headerHeight);
    header->setBounds(strip);
    // The button and labels are children of the header, so their bounds count from its corner, not
    // the section's.
    auto inHeader = strip.withZeroOrigin();
    showHideButton->setBounds(inHeader.removeFromLeft(headerHeight));
    titleLabel.setBounds(inHeader.removeFromLeft(150));
    summary.setBounds(inHeader.withTrimmedRight(6));
    // The content keeps its open height and is clipped while it opens or closes.
    content.setBounds(area.withHeight(savedDefaultHeight));
    layOutContent(content.getLocalBounds().reduced(8, 6));
}
