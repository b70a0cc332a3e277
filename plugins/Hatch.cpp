/*
 * Draws the hatch effect in one shader pass from held parameters and a few values computed per
 * frame. The table is split in two: the leading controls feed the angle and time calculations in
 * render, and the rows after them go straight to the shader. The animation time is the one state
 * carried between frames by render itself, so each call advances it by the clock time since the
 * last.
 */
#include "plugins/Hatch.h"

#include "foundation/Clock.h"
#include "plugins/ImageInputs.h"

#include <cmath>

using namespace plugin_params;
using kestrava::lumaweave::Fbo;

namespace {

constexpr float degreesToRadians = 0.017453292f;
// The device's spread constant (not pi).
constexpr float spread = 3.14593f;

// The controls come first; the uniforms follow from Uniforms on.
constexpr Spec parameters[] = {
    number("timeSp_c"),
    number("hAngle_c"),
    number("hAngleSpr_c"),
    number("hnAngle_c"),
    number("wigAngle_c"),
    number("lt0").asUniform(),
    number("lt1").asUniform(),
    number("lt2").asUniform(),
    number("lt3").asUniform(),
    number("st0").asUniform(),
    number("st1").asUniform(),
    number("st2").asUniform(),
    number("st3").asUniform(),
    number("stN").asUniform(),
    number("th0").asUniform(),
    number("th1").asUniform(),
    number("th2").asUniform(),
    number("th3").asUniform(),
    number("thN").asUniform(),
    number("di0").asUniform(),
    number("di1").asUniform(),
    number("di2").asUniform(),
    number("di3").asUniform(),
    number("sc0").asUniform(),
    number("sc1").asUniform(),
    number("sc2").asUniform(),
    number("sc3").asUniform(),
    number("preWiggle").asUniform(),
    number("preWigScale").asUniform(),
    number("hWigDetail").asUniform(),
    number("hWiggle").asUniform(),
    number("col").asUniform(),
    number("hatchAmt").asUniform(),
    number("polarity").asUniform(),
    number("etThick").asUniform(),
    number("etThickN").asUniform(),
    number("etStrength").asUniform(),
    number("etStrengthN").asUniform(),
    number("eThresh").asUniform(),
    number("thrExcl").asUniform(),
    number("drywet").asUniform(),
};

constexpr size_t TimeSpeed = row(parameters, "timeSp_c");
constexpr size_t Angle = row(parameters, "hAngle_c");
constexpr size_t AngleSpread = row(parameters, "hAngleSpr_c");
constexpr size_t NoiseAngle = row(parameters, "hnAngle_c");
constexpr size_t WiggleAngle = row(parameters, "wigAngle_c");
// Marks where the direct uniforms begin. A new control belongs above lt0 and a new uniform at or
// below it, or render would send the wrong rows.
constexpr size_t Uniforms = row(parameters, "lt0");

} // namespace

Hatch::Hatch() : Effect(parameters), pass("pass.vert", "hatch.frag") {}

bool Hatch::setOtherParameter(const juce::String&, const std::shared_ptr<kestrava::foundation::live::DeviceParam>&)
{
    // Claiming every leftover name keeps unknown parameters from being reported as unhandled.
    return true;
}

void Hatch::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                   std::shared_ptr<Fbo> output, const ImageMap&)
{
    const auto& p = held();
    const double previous = lastFrameTime;
    lastFrameTime = kestrava::foundation::appTime();
    // Adding up small steps, rather than multiplying total time by the speed, means a change of
    // speed alters the pace without making the animation jump.
    timeAccumulator += (lastFrameTime - previous) * double(p.number(TimeSpeed));

    float angles[4];
    // Layer 0 gets only the negated base angle, and each further layer adds one spread step. With
    // spread 1 and angle 45, layer 0 is at about -0.785 radians and layer 1 at 3.146 - 0.785 =
    // 2.361.
    for (int i = 0; i < 4; ++i)
        angles[i] = float(i) * spread * p.number(AngleSpread) - p.number(Angle) * degreesToRadians;
    const auto each = [&](float (*f)(float)) { return vec4{f(angles[0]), f(angles[1]), f(angles[2]), f(angles[3])}; };

    // Sent before the computed uniforms, so that a computed value replaces a held one of the same
    // name.
    p.setUniforms(pass, Uniforms);
    // Wrapped while still a double, so the float keeps its fine steps: 450 becomes 50. A negative
    // total gives a negative remainder.
    pass.setUniform("time", float(std::fmod(timeAccumulator, 200.0)));
    pass.setUniform("hAng", vec4{angles[0], angles[1], angles[2], angles[3]});
    pass.setUniform("hAngCos", each(std::cos));
    pass.setUniform("hAngSin", each(std::sin));
    pass.setUniform("hAngTan", each(std::tan));
    // The control is centred on 45 degrees: 45 gives angle 0, so cosine 1 and sine 0.
    const float noiseAngle = (p.number(NoiseAngle) - 45.0f) * degreesToRadians;
    pass.setUniform("hnAngCos", std::cos(noiseAngle));
    pass.setUniform("hnAngSin", std::sin(noiseAngle));
    const float wiggleAngle = (p.number(WiggleAngle) - 45.0f) * degreesToRadians;
    pass.setUniform("wigAngCos", std::cos(wiggleAngle));
    pass.setUniform("wigAngSin", std::sin(wiggleAngle));
    const ivec2 size = input ? input->getSize() : output->getSize();
    pass.setUniform("texdim", vec2{float(size.x), float(size.y)});
    image_inputs::passWith(pass, output, {{"tex0", input}});
}
