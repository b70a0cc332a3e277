#include "plugins/CircleLine.h"

#include "foundation/Clock.h"

#include <cmath>

using namespace plugin_params;

namespace {

constexpr Spec parameters[] = {
    number("centerX", 0.5f).asUniform(),
    number("centerY", 0.5f).asUniform(),
    number("diam", 1.0f).asUniform(),
    number("width", 0.3f).asUniform(),
    number("lineLength", 0.1f).asUniform(),
    number("linePhase", 0.1f),
    number("timeSp", 1.0f),
    number("bright", 0.5f).asUniform(),
};

constexpr size_t CenterX = row(parameters, "centerX");
constexpr size_t CenterY = row(parameters, "centerY");
constexpr size_t Diam = row(parameters, "diam");
constexpr size_t Width = row(parameters, "width");
constexpr size_t LineLength = row(parameters, "lineLength");
constexpr size_t LinePhase = row(parameters, "linePhase");
constexpr size_t TimeSp = row(parameters, "timeSp");
constexpr size_t Bright = row(parameters, "bright");

} // namespace

CircleLine::CircleLine(Clock clock)
    : SinglePassGenerator("circleLine.frag", parameters),
      clock(clock ? std::move(clock) : Clock([] { return kestrava::foundation::appTime(); }))
{
}

void CircleLine::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2& outputSize)
{
    previousTime = lastTime;
    lastTime = clock();
    // The shader only needs the phase modulo one turn; keeping it there keeps
    // float precision in a set that runs for days. A clock that is not finite
    // would leave the phase NaN for good.
    const double timeSp = double(held().number(TimeSp));
    const double turned = double(phase) + (lastTime - previousTime) * timeSp * std::fabs(timeSp);
    phase = std::isfinite(turned) ? float(std::fmod(turned, 1.0)) : 0.0f;

    shader.setUniform("texSize", vec2{float(outputSize.x), float(outputSize.y)});
    shader.setUniform("linePhase", held().number(LinePhase) + phase);
    shader.setUniform("time", phase);
}
