/*
 * Supplies colours, fonts and custom painting for the assistant's widgets. The constructor
 * registers the palette under JUCE's colour ids and loads two typefaces into globals, which
 * titleFont() and textFont() read at each call. An instance must therefore exist before pages are
 * built, or their labels are given JUCE's default typeface; destroying an instance empties the
 * globals for any other one as well.
 */
#include "installer/InstallerLookAndFeel.h"

#include "installer/InstallerServices.h"

#include <cmath>

namespace kestrava::foundation {
namespace {

juce::Typeface::Ptr titleTypeface;
juce::Typeface::Ptr textTypeface;

// A missing, unreadable or empty file gives null, which fontOf() turns into the default typeface.
juce::Typeface::Ptr loadTypeface(const char* fileName)
{
    juce::MemoryBlock data;
    if (!getResourcesFolder().getChildFile(fileName).loadFileAsData(data) || data.getSize() == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height)
{
    return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
}

} // namespace

const juce::Colour InstallerLookAndFeel::backgroundColour{236, 236, 236};
const juce::Colour InstallerLookAndFeel::labelTextColour{54, 55, 56};
const juce::Colour InstallerLookAndFeel::titleTextColour{119, 119, 119};
const juce::Colour InstallerLookAndFeel::buttonColour{255, 255, 255};
const juce::Colour InstallerLookAndFeel::buttonDownColour{245, 245, 245};
const juce::Colour InstallerLookAndFeel::buttonOutlineColour{215, 215, 215};
const juce::Colour InstallerLookAndFeel::progressBackgroundColour{43, 125, 246};
const juce::Colour InstallerLookAndFeel::progressForegroundColour{185, 215, 251};

InstallerLookAndFeel::InstallerLookAndFeel()
{
    setColour(juce::ResizableWindow::backgroundColourId, backgroundColour);
    setColour(juce::DocumentWindow::backgroundColourId, backgroundColour);
    setColour(juce::Label::textColourId, labelTextColour);
    setColour(juce::TextButton::buttonColourId, buttonColour);
    setColour(juce::TextButton::buttonOnColourId, buttonColour);
    setColour(juce::TextButton::textColourOnId, labelTextColour);
    setColour(juce::TextButton::textColourOffId, labelTextColour);
    setColour(juce::ProgressBar::backgroundColourId, progressBackgroundColour);
    setColour(juce::ProgressBar::foregroundColourId, progressForegroundColour);
    titleTypeface = loadTypeface("Roboto-Thin.ttf");
    textTypeface = loadTypeface("Roboto-Light.ttf");
}

InstallerLookAndFeel::~InstallerLookAndFeel()
{
    // Released here, since the globals would otherwise hold them until static destruction, after
    // main has returned.
    titleTypeface = nullptr;
    textTypeface = nullptr;
}

juce::Font InstallerLookAndFeel::titleFont() { return fontOf(titleTypeface, 36.0f); }
juce::Font InstallerLookAndFeel::textFont() { return fontOf(textTypeface, 16.0f); }

// The colour JUCE passes in is ignored, so changing a button's own colour id has no effect on its
// face.
void InstallerLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                                bool down)
{
    // Hovering changes nothing: only focus and pressing darken the face.
    const bool focused = button.hasKeyboardFocus(true);
    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour(focused || down ? buttonDownColour : buttonColour);
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(buttonOutlineColour);
    // Half a pixel in, the 1 pixel stroke falls inside the bounds instead of being cut in half at
    // the edge.
    g.drawRoundedRectangle(bounds.reduced(0.5f), 4.0f, 1.0f);
}

void InstallerLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double,
                                           const juce::String&)
{
    const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
    // One lighter band that sweeps with a period of 2 pi seconds.
    const double t = double(juce::Time::getMillisecondCounter());
    // A radial gradient centred 100 above the bar's left end, with radius width + 200. For a width
    // of 150 that is 350, and the top edge lies between 100 and 180 from the centre, so the band's
    // middle crosses it while the stop added below is between about 0.29 and 0.52.
    juce::ColourGradient gradient(background, 0.0f, -100.0f, background, 0.0f, float(width) + 100.0f, true);
    gradient.addColour(std::sin(t / 1000.0) * 0.5 + 0.5, foreground);
    const auto bounds = juce::Rectangle<int>(0, 0, width, height).toFloat();
    const float corner = 0.75f * float(height);
    g.setGradientFill(gradient);
    g.fillRoundedRectangle(bounds, corner);
    g.setColour(foreground);
    g.drawRoundedRectangle(bounds, corner, 1.0f);
}

} // namespace kestrava::foundation
