#include "plugins/Wavvy.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <cmath>
#include <typeinfo>

using namespace plugin_values;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::PhaseAccumulator;

namespace {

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

Wavvy::Wavvy(const std::string& fragmentShader) : SinglePassEffect(fragmentShader) {}

juce::String Wavvy::getTypeName() const
{
    return typeid(Wavvy*).name();
}

bool Wavvy::setParameter(const juce::String& name,
                         const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    // A refused reading (not a finite number) leaves the setting as it was.
    float v = 0.0f;
    const auto read = [&] {
        const auto value = readFloat(*param);
        v = value.value_or(0.0f);
        return value.has_value();
    };
    if (name == "motion") {
        if (read())
            progress.setRate(std::copysign(std::pow(std::abs(v), 1.31415f), v) * 5.0f);
    } else if (name == "amount") {
        if (read())
            amount = 2.0f * v;
    } else if (name == "scale") {
        if (read())
            scale = v + 0.2f;
    } else if (name == "wrapA") {
        assignInt(wrapA, *param);
    } else if (name == "wrapB") {
        assignInt(wrapB, *param);
    } else if (name == "wrapInterpolation") {
        assignFloat(wrapInterpolation, *param);
    } else if (name == "complex") {
        assignFlagNonZero(complex, *param);
    } else if (name == "angle") {
        // With the movement stored at this moment: the host hands every
        // parameter over every frame, so a new movement reaches the speeds by
        // the next frame.
        if (read()) {
            const float theta = v / 360.0f * 6.2831855f;
            horizontalMove.setRate(std::cos(theta) * movement);
            verticalMove.setRate(movement * std::sin(theta));
        }
    } else if (name == "movement") {
        if (read())
            movement = (2.0f * scale + 0.6f) * (5.0f * v);
    } else if (name == "shape") {
        assignFloat(shape, *param);
    } else {
        return false;
    }
    return true;
}

void Wavvy::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("amount", amount * amount);
    shader.setUniform("scale", (scale * 8.0f) * (scale * 8.0f));
    shader.setUniform("shape", shape);
    // A mix of the two edge modes, from A (0) to B (1), extrapolated beyond.
    shader.setUniform("wrapMode", wrapModeWeights(wrapA, wrapB, wrapInterpolation));
    shader.setUniform("complex", int32_t(complex));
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

juce::String Wavvy_2::getTypeName() const
{
    return typeid(Wavvy_2*).name();
}
