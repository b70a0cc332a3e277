#include "plugins/Wavvy.h"

#include "renderer/Helpers.h"

#include <cmath>

using namespace plugin_params;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::PhaseAccumulator;

namespace {

constexpr Spec parameters[] = {
    number("motion"),
    number("amount").times(2.0f),
    number("scale").plus(0.2f),
    integer("wrapA"),
    integer("wrapB"),
    number("wrapInterpolation"),
    number("angle"),
    number("movement"),
    flagNonZero("complex").asUniform(),
    number("shape").asUniform(),
};

constexpr size_t Motion = row(parameters, "motion");
constexpr size_t Amount = row(parameters, "amount");
constexpr size_t Scale = row(parameters, "scale");
constexpr size_t WrapA = row(parameters, "wrapA");
constexpr size_t WrapB = row(parameters, "wrapB");
constexpr size_t WrapInterpolation = row(parameters, "wrapInterpolation");
constexpr size_t Angle = row(parameters, "angle");
constexpr size_t Movement = row(parameters, "movement");

// The noise lattice repeats every 5000 units: a phase that passes +-5000 is
// moved back by 5000 for the next frame, which the picture does not show.
constexpr float phasePeriod = 5000.0f;

float wrappedPhase(PhaseAccumulator& accumulator, const TransportState& transport)
{
    const float phase = accumulator.getPhase(transport);
    if (phase > phasePeriod)
        accumulator.reset(transport, phase - phasePeriod);
    else if (phase < -phasePeriod)
        accumulator.reset(transport, phase + phasePeriod);
    return phase;
}

} // namespace

Wavvy::Wavvy() : Wavvy("wavvy.frag") {}

Wavvy::Wavvy(const std::string& fragmentShader) : SinglePassEffect(fragmentShader, parameters) {}

void Wavvy::parameterReceived(size_t entry, bool)
{
    const auto& p = held();
    if (entry == Motion) {
        const float v = p.number(Motion);
        progress.setRate(std::copysign(std::pow(std::abs(v), 1.31415f), v) * 5.0f);
    } else if (entry == Movement) {
        // With the scale stored at this moment.
        movement = (2.0f * p.number(Scale) + 0.6f) * (5.0f * p.number(Movement));
    } else if (entry == Angle) {
        // With the movement stored at this moment: the host hands every
        // parameter over every frame, so a new movement reaches the speeds by
        // the next frame.
        const float theta = p.number(Angle) / 360.0f * 6.2831855f;
        horizontalMove.setRate(std::cos(theta) * movement);
        verticalMove.setRate(movement * std::sin(theta));
    }
}

void Wavvy::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const auto& p = held();
    const float amount = p.number(Amount), scale = p.number(Scale);
    shader.setUniform("amount", amount * amount);
    shader.setUniform("scale", (scale * 8.0f) * (scale * 8.0f));
    // A mix of the two edge modes, from A (0) to B (1), extrapolated beyond.
    shader.setUniform("wrapMode", wrapModeWeights(p.integer(WrapA), p.integer(WrapB), p.number(WrapInterpolation)));
}

void Wavvy::setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader, const TransportState& transport,
                             const ivec2&)
{
    const float progressPhase = wrappedPhase(progress, transport);
    shader.setUniform("xmove", wrappedPhase(horizontalMove, transport));
    shader.setUniform("ymove", wrappedPhase(verticalMove, transport));
    shader.setUniform("progressX", progressPhase);
    shader.setUniform("progressY", 180.0f - progressPhase);
}

Wavvy_2::Wavvy_2() : Wavvy("wavvy_2.frag") {}
