/*
 * Declares the settings of a single-pass shader effect; the four flags go out as uniforms by the
 * table, while setUniforms() joins the two centre numbers into one vector.
 */
#include "plugins/Mirror.h"

using namespace plugin_params;

namespace {

constexpr Spec parameters[] = {
    number("centerx", 0.5f),
    number("centery", 0.5f),
    flagNonZero("mirrorhorizontal").asUniform(),
    flagNonZero("mirrorvertical").asUniform(),
    flagNonZero("flipX").asUniform(),
    flagNonZero("flipY").asUniform(),
};

constexpr size_t CenterX = row(parameters, "centerx");
constexpr size_t CenterY = row(parameters, "centery");

} // namespace

Mirror::Mirror() : SinglePassEffect("mirror.frag", parameters) {}

void Mirror::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("center", vec2{held().number(CenterX), held().number(CenterY)});
}
