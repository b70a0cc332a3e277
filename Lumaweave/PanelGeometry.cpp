/*
 * Converts between window and field coordinates and moves rectangles so that they stay reachable
 * on the screens. The functions keep no state; the caller applies what they return.
 */
#include "Lumaweave/PanelGeometry.h"

#include <algorithm>

namespace PanelGeometry {

// With the primary screen's top at 100, content at y 150 gives the field 50; `windowFromFields`
// adds the 100 back.
WindowFields fieldsFromWindow(juce::Rectangle<int> content, int primaryScreenTop)
{
    return {content.getX(), content.getY() - primaryScreenTop, content.getWidth(), content.getHeight()};
}

juce::Rectangle<int> windowFromFields(const WindowFields& fields, int primaryScreenTop)
{
    return {fields.x, fields.y + primaryScreenTop, fields.width, fields.height};
}

juce::Rectangle<int> keepOnScreens(juce::Rectangle<int> window, const std::vector<juce::Rectangle<int>>& screens,
                                   int grab)
{
    if (screens.empty())
        return window;
    auto all = screens.front();
    for (const auto& s : screens)
        all = all.getUnion(s);
    // Shrinks first, so the overlap test and the clamps below see the final size.
    window.setSize(std::min(window.getWidth(), all.getWidth()), std::min(window.getHeight(), all.getHeight()));

    const int needW = std::min(grab, window.getWidth()), needH = std::min(grab, window.getHeight());
    for (const auto& s : screens) {
        const auto shown = s.getIntersection(window);
        if (shown.getWidth() >= needW && shown.getHeight() >= needH)
            return window;
    }
    // Distance is measured between centres. In the clamps, the inner `std::max` keeps the upper
    // bound from falling below the lower one, which `std::clamp` requires.
    const auto centre = window.getCentre();
    const auto nearest = *std::min_element(screens.begin(), screens.end(), [&](const auto& a, const auto& b) {
        return a.getCentre().getDistanceSquaredFrom(centre) < b.getCentre().getDistanceSquaredFrom(centre);
    });
    // A window larger than that screen keeps its size and starts at its corner.
    return window.withPosition(std::clamp(window.getX(), nearest.getX(), std::max(nearest.getX(), nearest.getRight() - window.getWidth())),
                               std::clamp(window.getY(), nearest.getY(), std::max(nearest.getY(), nearest.getBottom() - window.getHeight())));
}

juce::Point<int> placeAtPointer(juce::Point<int> pointer, juce::Point<int> size, juce::Rectangle<int> screen)
{
    // The outer `max` lets the left edge win. On a screen from 0 to 1920, a panel 300 wide at
    // pointer 1800 opens at 1620.
    const int x = std::max(screen.getX(), std::min(pointer.x, screen.getRight() - size.x));
    const int y = std::max(screen.getY(), std::min(pointer.y, screen.getBottom() - size.y));
    return {x, y};
}

} // namespace PanelGeometry
