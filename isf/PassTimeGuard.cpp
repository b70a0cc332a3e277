#include "isf/PassTimeGuard.h"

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
