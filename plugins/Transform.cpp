#include "plugins/Transform.h"

#include "renderer/Helpers.h"

#include <cmath>

using namespace plugin_params;

namespace {

constexpr Spec parameters[] = {
    number("scalex", 1.0f).percent(),
    number("scaley", 1.0f).percent(),
    flagOne("linkScale"),
    number("positionx"),
    number("positiony"),
    number("anchorpointx"),
    number("anchorpointy"),
    integer("wrapA"),
    integer("wrapB"),
    number("wrapInterpolation"),
    // (360 - degrees) / 57.295776, radians.
    number("rotation").times(-1.0f).plus(360.0f).over(57.295776f).asUniform(),
    number("dryWet", 1.0f).asUniform(),
};

constexpr size_t ScaleX = row(parameters, "scalex");
constexpr size_t ScaleY = row(parameters, "scaley");
constexpr size_t LinkScale = row(parameters, "linkScale");
constexpr size_t PositionX = row(parameters, "positionx");
constexpr size_t PositionY = row(parameters, "positiony");
constexpr size_t AnchorX = row(parameters, "anchorpointx");
constexpr size_t AnchorY = row(parameters, "anchorpointy");
constexpr size_t WrapA = row(parameters, "wrapA");
constexpr size_t WrapB = row(parameters, "wrapB");
constexpr size_t WrapInterpolation = row(parameters, "wrapInterpolation");

// The shader divides by the scale: a scale of 0 (a value that never arrived
// reads as 0) is held just above it, keeping its sign, where the picture has
// shrunk to a point already.
float heldScale(float scale)
{
    constexpr float smallest = 1.0e-30f;
    return std::abs(scale) >= smallest ? scale : std::copysign(smallest, scale);
}

} // namespace

Transform::Transform() : SinglePassEffect("transform.frag", parameters) {}

void Transform::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const auto& p = held();
    const float x = heldScale(p.number(ScaleX));
    shader.setUniform("scale", vec2{x, p.flag(LinkScale) ? x : heldScale(p.number(ScaleY))});
    shader.setUniform("position", vec2{p.number(PositionX), p.number(PositionY)});
    // The anchor runs from -1 to 1 across the frame (and beyond it outside).
    shader.setUniform("anchorPoint", vec2{p.number(AnchorX) * 0.5f + 0.5f, p.number(AnchorY) * 0.5f + 0.5f});
    shader.setUniform("wrapMode", wrapModeWeights(p.integer(WrapA), p.integer(WrapB), p.number(WrapInterpolation)));
}
