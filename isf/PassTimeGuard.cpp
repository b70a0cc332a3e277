#include "isf/PassTimeGuard.h"

#include <cmath>
#include <utility>

namespace {
std::string milliseconds(double seconds)
{
    return std::to_string(std::lround(seconds * 1000.0)) + " ms";
}
} // namespace

std::optional<std::string> PassTimeGuard::add(double seconds, double now)
{
    if (std::exchange(firstFrame, false))
        return std::nullopt;
    if (seconds > mostInOneFrame)
        return "its passes took " + milliseconds(seconds) + " in one frame (at most " + milliseconds(mostInOneFrame)
               + ")";
    if (seconds <= mostInEveryFrame) {
        slowSince.reset();
        return std::nullopt;
    }
    if (!slowSince)
        slowSince = now;
    if (now - *slowSince >= sustained)
        return "its passes took more than " + milliseconds(mostInEveryFrame) + " in every frame for "
               + milliseconds(now - *slowSince);
    return std::nullopt;
}

void PassTimeGuard::restart()
{
    firstFrame = true;
    slowSince.reset();
}
