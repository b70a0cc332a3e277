/*
 * Judges the measured GPU times of a shader's passes and decides whether it may go on being drawn.
 * For a new program, probeTiles spreads a small share of the pixels over the target, and
 * FirstFrameProbe turns each measured time into the next step until the whole frame is allowed or
 * refused. PassTimeGuard then follows the whole frames. Both keep state between calls, so restart
 * must come before another program's first measurement.
 */
#include "isf/PassTimeGuard.h"

#include <algorithm>
#include <cmath>

namespace {
std::string milliseconds(double seconds)
{
    return std::to_string(std::lround(seconds * 1000.0)) + " ms";
}
} // namespace

std::optional<std::string> PassTimeGuard::add(double seconds, double now)
{
    if (seconds > limits.mostInOneFrame) {
        if (longFrameBefore)
            return "its passes took " + milliseconds(*longFrameBefore) + " and " + milliseconds(seconds)
                   + " in two frames in a row (at most " + milliseconds(limits.mostInOneFrame) + " in one)";
        longFrameBefore = seconds;
    } else {
        longFrameBefore.reset();
    }
    if (seconds <= limits.mostInEveryFrame) {
        slowSince.reset();
        return std::nullopt;
    }
    // The period starts at the first slow frame: with the default limits, frames of 0.12 s from
    // `now` 5.0 on are refused once `now` reaches 6.0.
    if (!slowSince)
        slowSince = now;
    if (now - *slowSince >= limits.sustained)
        return "its passes took more than " + milliseconds(limits.mostInEveryFrame) + " in every frame for "
               + milliseconds(now - *slowSince);
    return std::nullopt;
}

void PassTimeGuard::restart()
{
    longFrameBefore.reset();
    slowSince.reset();
}

ProbeStep FirstFrameProbe::add(double seconds, int64_t drawn, int64_t whole)
{
    drawn = std::max<int64_t>(drawn, 1);
    if (measured++ == 0)
        return {ProbeStep::Kind::Probe, drawn, {}};
    // Scales up by pixels: 0.001 s for 16 of 1600 predicts 0.1 s.
    const double frame = seconds * double(whole) / double(drawn);
    if (frame <= mostInOneFrame)
        return {ProbeStep::Kind::Whole, whole, {}};
    const double budget = probeBudget();
    // With a limit of 0.25 s the budget is 0.0625 s, so 16 pixels in 0.01 s lead to 100 next.
    // Growth is at least double, up to the whole frame.
    if (seconds <= budget / 2.0) {
        overBefore = false;
        // Within the budget by the fixed cost too; short of the whole frame,
        // which would take longer than mostInOneFrame.
        const double next = double(drawn) * budget / std::max(seconds, 1e-9);
        return {ProbeStep::Kind::Probe, int64_t(std::min(next, double(whole))), {}};
    }
    if (!overBefore) {
        overBefore = true;
        return {ProbeStep::Kind::Probe, drawn, {}};
    }
    return {ProbeStep::Kind::SwitchOff, 0,
            "its first frame would take about " + milliseconds(frame) + " (" + milliseconds(seconds) + " for "
                + std::to_string(drawn) + " of its " + std::to_string(whole) + " pixels; at most "
                + milliseconds(mostInOneFrame) + " in one frame)"};
}

void FirstFrameProbe::restart()
{
    measured = 0;
    overBefore = false;
}

std::vector<IntRect> probeTiles(const ivec2& size, double share)
{
    std::vector<IntRect> tiles;
    if (size.x < 1 || size.y < 1)
        return tiles;
    const int32_t columns = std::min(4, size.x), rows = std::min(4, size.y);
    // The share is an area, so a side takes its square root: 0.25 draws the middle 50 of 100
    // pixels.
    const double side = std::sqrt(std::clamp(share, 0.0, 1.0));
    // A tile's side in a cell of `length` pixels, centred: its start and end.
    auto within = [side](int32_t start, int32_t end) {
        const int32_t length = end - start;
        const int32_t drawn = std::clamp(int32_t(std::lround(double(length) * side)), 1, length);
        const int32_t from = start + (length - drawn) / 2;
        return std::pair<int32_t, int32_t>{from, from + drawn};
    };
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            // Multiplying before dividing leaves no gaps: 10 pixels split at 0, 2, 5, 7 and 10.
            const auto [x1, x2] = within(size.x * column / columns, size.x * (column + 1) / columns);
            const auto [y1, y2] = within(size.y * row / rows, size.y * (row + 1) / rows);
            tiles.emplace_back(x1, y1, x2, y2);
        }
    return tiles;
}
