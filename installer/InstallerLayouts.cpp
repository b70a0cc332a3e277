/*
 * Builds the widgets of the assistant's pages and places them from the page's current bounds in
 * resized(). Constructors set texts, fonts and click handlers; showing a page then starts what
 * runs by itself, a delayed advance or a movie. A page is left by calling next() on mainComponent,
 * from a button, from an advance that has come due or from a derived page, and the pointer is
 * tested at that moment.
 */
#include "installer/InstallerLayouts.h"

#include "installer/InstallerServices.h"

#include <algorithm>

namespace kestrava::foundation {
namespace {

// The label keeps its own copy of the font, so a typeface loaded after the page was built does not
// reach it.
void setUpLabel(juce::Label& label, const juce::String& text, const juce::Font& font,
                juce::Justification justification = juce::Justification::centred)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(font);
    label.setJustificationType(justification);
    label.setMinimumHorizontalScale(1.0f);
}

void setUpTitle(juce::Label& label, const juce::String& text)
{
    setUpLabel(label, text, InstallerLookAndFeel::titleFont());
    label.setColour(juce::Label::textColourId, InstallerLookAndFeel::titleTextColour);
}

void setUpImage(juce::ImageComponent& image, const juce::String& fileName)
{
    image.setImage(juce::ImageFileFormat::loadFrom(getResourcesFolder().getChildFile(fileName)),
                   juce::RectanglePlacement::centred);
}

// Clamped at zero, as every reduced size of the layouts is.
juce::Rectangle<int> reduced(juce::Rectangle<int> r, int horizontal, int vertical)
{
    const int w = std::max(0, r.getWidth() - 2 * horizontal), h = std::max(0, r.getHeight() - 2 * vertical);
    return {r.getX() + horizontal, r.getY() + vertical, w, h};
}

// Cuts the strip off `area` itself, so successive calls stack downwards; asking for more than is
// left yields what is left.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop(std::clamp(height, 0, area.getHeight()));
}

struct IconLayout {
    juce::Rectangle<int> image, title, text, buttons;
};

// Image on top, then title and text a third of what is left each, the
// buttons' row centred in the rest.
IconLayout iconLayout(juce::Rectangle<int> bounds)
{
    // For bounds of 800 by 600 the area is 600 by 560 at (100, 20). The image takes 200, leaving
    // 360, so title and text get 120 each and the 22 high row starts at 460 + (120 - 22) / 2 =
    // 509.
    juce::Rectangle<int> area = reduced(bounds, bounds.getWidth() / 8, 20);
    IconLayout layout;
    layout.image = takeTop(area, std::min(200, area.getHeight()));
    const int third = int(area.getHeight() / 3.0);
    layout.title = takeTop(area, third);
    layout.text = takeTop(area, std::min(third, area.getHeight()));
    layout.buttons = {area.getX(), area.getY() + (area.getHeight() - 22) / 2, area.getWidth(), 22};
    return layout;
}

int buttonWidth(juce::TextButton& button)
{
    return std::max(88, button.getLookAndFeel().getTextButtonWidthToFitText(button, 22));
}

} // namespace

InstallerIconComponent::InstallerIconComponent(const juce::String& title, const juce::String& text,
                                               const juce::String& buttonText)
{
    setUpTitle(titleLabel, title);
    setUpLabel(textLabel, text, InstallerLookAndFeel::textFont());
    button.setButtonText(buttonText);
    button.onClick = [this] {
        if (mainComponent != nullptr)
            mainComponent->next();
    };
    setUpImage(image, "Logo.png");
    for (juce::Component* c : std::initializer_list<juce::Component*>{&titleLabel, &textLabel, &button, &image})
        addAndMakeVisible(c);
}

void InstallerIconComponent::resized()
{
    const IconLayout layout = iconLayout(getLocalBounds());
    image.setBounds(layout.image);
    titleLabel.setBounds(layout.title);
    textLabel.setBounds(layout.text);
    button.setBounds(layout.buttons.withSizeKeepingCentre(buttonWidth(button), 22));
}

InstallerTextComponent::InstallerTextComponent(const juce::String& text)
{
    setUpLabel(label, text, InstallerLookAndFeel::titleFont());
    addAndMakeVisible(label);
}

void InstallerTextComponent::resized()
{
    label.setBounds(reduced(reduced(getLocalBounds(), getWidth() / 24, 0), 20, 20));
}

// A one-shot timer that is deleted through its page: advance() erases the owning pointer, so
// timerCallback() must not touch a member after that call.
class InstallerActionComponent::PendingAdvance : private juce::Timer {
public:
    explicit PendingAdvance(InstallerActionComponent& page) : page(page) { startTimer(advanceDelayMs); }

private:
    void timerCallback() override
    {
        stopTimer();
        page.advance(*this);
    }
    InstallerActionComponent& page;
};

InstallerActionComponent::InstallerActionComponent(const juce::String& text)
{
    setUpLabel(label, text, InstallerLookAndFeel::titleFont());
    addAndMakeVisible(label);
    progressBar.setPercentageDisplay(false);
    addAndMakeVisible(progressBar);
}

// Defined here, where PendingAdvance is complete, because destroying the vector of unique_ptr
// needs the full type.
InstallerActionComponent::~InstallerActionComponent() = default;

void InstallerActionComponent::resized()
{
    // A page of 960 by 600 leaves 880 by 400: the text gets the upper 200, less a margin of 20,
    // and the bar is centred in the lower 200.
    juce::Rectangle<int> area = reduced(getLocalBounds(), getWidth() / 24, getHeight() / 6);
    label.setBounds(reduced(takeTop(area, int(area.getHeight() * 0.5)), 20, 20));
    progressBar.setBounds(area.withSizeKeepingCentre(150, 8));
}

void InstallerActionComponent::visibilityChanged()
{
    if (!isVisible())
        return;
    // Not cancellable: the advance happens whatever page is shown by then,
    // unless the page itself is gone.
    pendingAdvances.push_back(std::make_unique<PendingAdvance>(*this));
}

// `due` is destroyed by the erase and must not be used afterwards. The erase comes before next(),
// which may show pages and so add to such a list.
void InstallerActionComponent::advance(PendingAdvance& due)
{
    const auto found = std::find_if(pendingAdvances.begin(), pendingAdvances.end(),
                                    [&](const auto& pending) { return pending.get() == &due; });
    if (found != pendingAdvances.end())
        pendingAdvances.erase(found); // JUCE lets a timer be deleted in its own callback
    if (mainComponent != nullptr)
        mainComponent->next();
}

InstallerVideoComponent::InstallerVideoComponent(const juce::File& file, const juce::String& text) : videoFile(file)
{
    setUpLabel(label, text, InstallerLookAndFeel::textFont(), juce::Justification::centredBottom);
    addAndMakeVisible(label);
    addAndMakeVisible(video);
}

void InstallerVideoComponent::resized()
{
    // At a height of 640 the text gets the top 60 and the movie the 540 below; the label is
    // bottom-justified, so its text sits close to the movie.
    juce::Rectangle<int> area = reduced(getLocalBounds(), 20, 20);
    label.setBounds(takeTop(area, std::min(int(area.getHeight() * 0.1), area.getHeight())));
    video.setBounds(area);
}

void InstallerVideoComponent::visibilityChanged()
{
    if (!isVisible())
        return;
    // Loading waits until the current message is done; by then the page may have been deleted,
    // which the SafePointer reveals as null.
    juce::MessageManager::callAsync([page = juce::Component::SafePointer<InstallerVideoComponent>(this)] {
        if (page == nullptr)
            return;
        page->video.load(page->videoFile);
        page->video.play();
        // The handler is stored in the view it points to, so the raw pointer does not outlive its
        // target. Rewinding before playing makes the loop.
        page->video.onPlaybackStopped = [view = &page->video] {
            view->setPosition(0.0);
            view->play();
        };
    });
}

// Dropping the handler ends the looping; the next showing installs it again.
void InstallerVideoComponent::stopVideo()
{
    video.closeVideo();
    video.onPlaybackStopped = nullptr;
}

InstallerYesNoComponent::InstallerYesNoComponent(const juce::String& title, const juce::String& text,
                                                 const juce::String& imageFileName)
{
    setUpTitle(titleLabel, title);
    setUpLabel(textLabel, text, InstallerLookAndFeel::textFont());
    yesButton.onClick = [this] { answer(true); };
    noButton.onClick = [this] { answer(false); };
    setUpImage(image, imageFileName);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&titleLabel, &textLabel, &yesButton, &noButton, &image})
        addAndMakeVisible(c);
}

void InstallerYesNoComponent::resized()
{
    const IconLayout layout = iconLayout(getLocalBounds());
    image.setBounds(layout.image);
    titleLabel.setBounds(layout.title);
    textLabel.setBounds(layout.text);
    // Both buttons take the width of "Yes": at 88 the strip is 196 wide and "No" starts 108 from
    // its left.
    const int width = buttonWidth(yesButton);
    const auto strip = layout.buttons.withSizeKeepingCentre(2 * width + 20, 22);
    yesButton.setBounds(strip.withWidth(width));
    noButton.setBounds(strip.withTrimmedLeft(width + 20));
}

void InstallerYesNoComponent::answer(bool)
{
    if (mainComponent != nullptr)
        mainComponent->next();
}

} // namespace kestrava::foundation
